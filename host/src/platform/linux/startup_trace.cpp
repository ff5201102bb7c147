/*
 * Prints profiling lines with the time since process start, which is read from /proc once, on
 * first use, and kept with the enabled flag.
 */
#include "platform/linux/startup_trace.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace varnel::platform::linux_impl {
namespace {

double clock_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When the process started, on the boot-time clock (the kernel counts it in clock ticks).
double process_start_boot_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name may itself contain spaces or parentheses, so fields are counted from the
    // last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return clock_ms(CLOCK_BOOTTIME);
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {}  // the 22nd field of the line, the 20th after the name
    const double ticks = std::strtod(field.c_str(), nullptr);
    // At 100 ticks a second, 5000 ticks become 50000 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Trace {
    // Must precede start_boot_ms, whose initialiser reads it. A variable set to nothing still
    // enables tracing.
    bool enabled = std::getenv("VARNEL_STARTUP_TRACE") != nullptr;
    double start_boot_ms = enabled ? process_start_boot_ms() : 0.0;
};

const Trace& trace() {
    static const Trace instance;
    return instance;
}

}  // namespace

bool startup_trace_enabled() { return trace().enabled; }

void trace_startup(std::string_view step) {
    if (!trace().enabled) return;
    std::fprintf(stderr, "[Varnel] start +%.1f ms %.*s\n", clock_ms(CLOCK_BOOTTIME) - trace().start_boot_ms,
                 static_cast<int>(step.size()), step.data());
}

void trace_page_paint(std::string_view what, double epoch_ms) {
    if (!trace().enabled) return;
    // Moves the start onto the epoch clock. With the epoch clock at 1000500 and 300 ms elapsed,
    // the start was 1000200, so a paint at 1000450 prints +250.0.
    const double since_start =
        epoch_ms - (clock_ms(CLOCK_REALTIME) - (clock_ms(CLOCK_BOOTTIME) - trace().start_boot_ms));
    std::fprintf(stderr, "[Varnel] start +%.1f ms %.*s (reported by the page)\n", since_start,
                 static_cast<int>(what.size()), what.data());
}

}  // namespace varnel::platform::linux_impl
