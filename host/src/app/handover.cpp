/*
 * Converts a Handover to JSON text and back, with the fields checked by type on the way in.
 */
#include "app/handover.hpp"

#include <nlohmann/json.hpp>

namespace varnel::app {

using Json = nlohmann::json;

std::string encode_handover(const Handover& handover) {
    // Arguments are bytes from the command line; invalid UTF-8 is replaced rather than thrown on.
    return Json{{"cwd", handover.cwd}, {"args", handover.args}}.dump(-1, ' ', false,
                                                                     Json::error_handler_t::replace);
}

std::expected<Handover, std::string> decode_handover(std::string_view text) {
    // With exceptions turned off, broken JSON gives a discarded value, which the next line turns
    // into an error text.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::unexpected("handover is not a JSON object");
    auto cwd = parsed.find("cwd");
    auto args = parsed.find("args");
    if (cwd == parsed.end() || !cwd->is_string() || args == parsed.end() || !args->is_array())
        return std::unexpected("handover lacks cwd or args");
    Handover out;
    out.cwd = cwd->get<std::string>();
    for (const auto& arg : *args) {
        // One argument of another type rejects the whole handover, so a shortened argument list
        // never gets through. An empty list is accepted.
        if (!arg.is_string()) return std::unexpected("handover argument is not a text");
        out.args.push_back(arg.get<std::string>());
    }
    return out;
}

}  // namespace varnel::app
