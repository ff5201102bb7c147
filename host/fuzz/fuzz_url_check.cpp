// The check every URL passes before the system's default handler gets it, fed arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto checked = varnel::app::check_external_url(text);
    if (!checked) {
        // Every refusal names itself as one, so the UI can tell it from a failed launch.
        if (!checked.error().starts_with("refused to open URL: ")) __builtin_trap();
        return 0;
    }
    const auto& url = *checked;
    const bool web = url.scheme == "http" || url.scheme == "https";
    if (!web && url.scheme != "mailto" && url.scheme != "tel") __builtin_trap();
    if (web && (!url.has_authority || url.authority.empty() || url.authority.find('@') != std::string::npos))
        __builtin_trap();
    if (!web && url.has_authority) __builtin_trap();
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '\\') __builtin_trap();
    }
    return 0;
}
