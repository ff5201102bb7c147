#pragma once

#include <string_view>

// Start-up timestamps for profiling: with VARNEL_STARTUP_TRACE set in the environment, each step
// writes one line to standard error with the milliseconds since the process started
// ("[Varnel] start +123.4 ms window shown"). Without it nothing is written.
namespace varnel::platform::linux_impl {

[[nodiscard]] bool startup_trace_enabled();

void trace_startup(std::string_view step);

// The page's first paint, reported by the page as milliseconds since the epoch.
void trace_page_paint(std::string_view what, double epoch_ms);

}  // namespace varnel::platform::linux_impl
