/*
 * Turns one JSON message from the page into one JSON answer. The handler checks the message's
 * shape, then passes commands to the dispatcher and serves the few shell services itself. Each
 * outcome goes through reply(), so the page gets the same format for refusals as for results.
 * Window services work through callbacks that must be set beforehand.
 */
#include "app/bridge.hpp"

#include <expected>

namespace varnel::app {
namespace {

using Json = nlohmann::json;

std::string reply(const std::expected<Json, std::string>& answer) {
    Json out =
        answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
    // Error texts may carry bytes from outside (file names); never let them break the reply.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string Bridge::handle(std::string_view message) {
    // The false turns exceptions off: bad JSON gives a discarded value, tested on the next line.
    const Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return reply(std::unexpected("malformed host message"));
    auto kind = parsed.find("kind");
    auto name = parsed.find("name");
    if (kind == parsed.end() || !kind->is_string() || name == parsed.end() || !name->is_string())
        return reply(std::unexpected("malformed host message"));
    auto args_it = parsed.find("args");
    // Missing and null arguments both become an empty object, but other types pass through
    // unchanged.
    const Json args = args_it == parsed.end() || args_it->is_null() ? Json::object() : *args_it;
    const auto& command = name->get_ref<const std::string&>();

    if (*kind == "command") return reply(m_commands.dispatch(command, args));
    if (*kind != "service") return reply(std::unexpected("malformed host message"));

    if (command == "deep_link.get_current") {
        const auto& current = m_deep_links.current();
        return reply(current ? Json(*current) : Json(nullptr));
    }
    if (command == "opener.open_link") {
        // A link click the page's click rule intercepted; it passes the same checks as the commands.
        auto url = args.find("url");
        // On JSON that is not an object find() gives end(), so arguments sent as an array are
        // refused here too.
        if (url == args.end() || !url->is_string())
            return reply(std::unexpected("opener.open_link needs a url"));
        auto opened = open_checked(m_opener, url->get_ref<const std::string&>());
        return reply(opened ? std::expected<Json, std::string>(Json(nullptr))
                            : std::unexpected(opened.error()));
    }
    // Without a callback the condition fails and the request drops to the "not allowed" answer at
    // the end; the two window services below do the same.
    if (command == "window.remember_theme" && m_theme_shown) {
        auto theme_arg = args.find("theme");
        // A missing, non-string or unknown theme all become nullopt, so one check covers the
        // three.
        auto theme = theme_arg != args.end() && theme_arg->is_string()
                         ? parse_theme(theme_arg->get_ref<const std::string&>())
                         : std::nullopt;
        if (!theme)
            return reply(std::unexpected(R"(window.remember_theme needs a theme of "dark" or "light")"));
        m_theme_shown(*theme);
        return reply(Json(nullptr));
    }
    if (command == "window.destroy" && m_close_window) {
        // The callback runs before the answer is built, so the page's reply comes only after the
        // close was passed on.
        m_close_window();
        return reply(Json(nullptr));
    }
    if (command == "window.hold_close" && m_hold_close) {
        m_hold_close();
        return reply(Json(nullptr));
    }
    return reply(std::unexpected("shell service " + command + " is not allowed"));
}

}  // namespace varnel::app
