#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::app {

// What a second start hands to the running instance: its working directory and all arguments
// (the program path first).
struct Handover {
    std::string cwd;
    std::vector<std::string> args;
};

[[nodiscard]] std::string encode_handover(const Handover& handover);
[[nodiscard]] std::expected<Handover, std::string> decode_handover(std::string_view text);

}  // namespace varnel::app
