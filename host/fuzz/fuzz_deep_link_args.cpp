// The deep-link argument handling and the second-instance handover, fed arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/deep_link.hpp"
#include "app/handover.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // As a handover message from a second start.
    varnel::app::DeepLinks links{"varnel"};
    if (auto handover = varnel::app::decode_handover(text)) {
        auto emitted = links.handle_args(handover->args);
        if (emitted && (emitted->size() != 1 || handover->args.size() != 2)) __builtin_trap();
        (void)varnel::app::encode_handover(*handover);
    }

    // As a command line split at NUL bytes.
    std::vector<std::string> args{"/opt/varnel/varnel"};
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    args.push_back(current);
    auto link = varnel::app::deep_link_from_args(args, "varnel");
    if (link && *link != args[1]) __builtin_trap();
    return 0;
}
