// The bridge's message parsing and the command dispatcher's argument checks, fed arbitrary
// bytes; the store, the opener and the save dialog are inert, so only the parsing is exercised.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "app/url.hpp"

namespace {

struct NullStore final : varnel::app::StorePort {
    std::expected<nlohmann::json, std::string> get(std::string_view) override {
        return nlohmann::json(nullptr);
    }
    std::expected<nlohmann::json, std::string> set(std::string_view, std::string_view) override {
        return nlohmann::json{{"backend", "file"}};
    }
    std::expected<nlohmann::json, std::string> remove(std::string_view) override {
        return nlohmann::json(nullptr);
    }
};

struct NullOpener final : varnel::platform::UrlOpener {
    std::expected<void, std::string> open(std::string_view url) override {
        // Only addresses that pass the checks may ever get here.
        if (!varnel::app::check_external_url(url)) __builtin_trap();
        return {};
    }
};

// Never shows anything: the fuzzer exercises the argument checks and the name cleaning only.
struct CancellingSaveDialog final : varnel::platform::SaveDialog {
    std::expected<std::optional<std::string>, std::string> choose_save_path(
        const varnel::platform::SaveRequest& request) override {
        // Whatever the page suggested, the dialog only ever sees a bare name.
        if (request.suggested_name.empty() || request.suggested_name.find('/') != std::string::npos)
            __builtin_trap();
        return std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NullStore store;
    static NullOpener opener;
    static CancellingSaveDialog save_dialog;
    static varnel::app::CommandDispatcher commands{store, opener, save_dialog};
    varnel::app::DeepLinks links{"varnel"};
    varnel::app::Bridge bridge{commands, links, opener};

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string reply = bridge.handle(text);
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) __builtin_trap();
    return 0;
}
