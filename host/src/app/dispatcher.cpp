/*
 * Runs named commands with JSON arguments against the store, the URL opener and the save dialog.
 * dispatch checks the name and the argument object, then text_arg reads the arguments, so a
 * missing or mistyped one fails with an error text before a port is called. URL commands go
 * through open_checked, and save_file asks the user for a path before it writes the content there.
 */
#include "app/dispatcher.hpp"

#include "app/save_file.hpp"
#include "app/url.hpp"

namespace varnel::app {
namespace {

using Json = nlohmann::json;

// A named text argument, or the error text for a missing or mistyped one.
std::expected<std::string, std::string> text_arg(const Json& args, std::string_view command,
                                                 const char* name) {
    auto it = args.find(name);
    if (it == args.end())
        return std::unexpected("command " + std::string(command) + " missing required key " + name);
    if (!it->is_string())
        return std::unexpected("invalid args `" + std::string(name) + "` for command `" +
                               std::string(command) + "`: expected a string");
    return it->get<std::string>();
}

}  // namespace

std::expected<void, std::string> open_checked(platform::UrlOpener& opener, std::string_view url) {
    if (auto checked = check_external_url(url); !checked) return std::unexpected(checked.error());
    return opener.open(url);
}

std::expected<Json, std::string> CommandDispatcher::dispatch(std::string_view command, const Json& args) {
    bool known = false;
    // This list is the gate for the branches below: a name missing from it is refused even if a
    // branch handles it, and a listed name without its own branch would end up in open_url.
    for (auto name : host_commands) known = known || name == command;
    if (!known) return std::unexpected("command " + std::string(command) + " not found");
    if (!args.is_object())
        return std::unexpected("invalid args for command `" + std::string(command) + "`: expected an object");

    if (command == "secure_store_get" || command == "secure_store_delete") {
        auto key = text_arg(args, command, "key");
        if (!key) return std::unexpected(key.error());
        return command == "secure_store_get" ? m_store.get(*key) : m_store.remove(*key);
    }
    if (command == "secure_store_set") {
        auto key = text_arg(args, command, "key");
        if (!key) return std::unexpected(key.error());
        auto value = text_arg(args, command, "value");
        if (!value) return std::unexpected(value.error());
        return m_store.set(*key, *value);
    }
    if (command == "save_file") return save_file(args);
    // Only open_external_url and oauth_open_browser are left here.
    return open_url(args, command);
}

std::expected<Json, std::string> CommandDispatcher::open_url(const Json& args, std::string_view command) {
    auto url = text_arg(args, command, "url");
    if (!url) return std::unexpected(url.error());
    if (auto opened = open_checked(m_opener, *url); !opened) return std::unexpected(opened.error());
    return Json(nullptr);
}

std::expected<Json, std::string> CommandDispatcher::save_file(const Json& args) {
    constexpr std::string_view command = "save_file";
    auto name = text_arg(args, command, "suggested_name");
    if (!name) return std::unexpected(name.error());
    auto content = text_arg(args, command, "content");
    if (!content) return std::unexpected(content.error());
    std::string mime_type;
    // An absent or null mime_type leaves the text empty, while another value that is not a text is
    // an error.
    if (auto it = args.find("mime_type"); it != args.end() && !it->is_null()) {
        auto given = text_arg(args, command, "mime_type");
        if (!given) return std::unexpected(given.error());
        mime_type = std::move(*given);
    }
    if (m_saving) return std::unexpected("a save dialog is already open");

    // Held only while the dialog is open: a second save_file arriving then is refused above, and
    // the flag is down again before the result is looked at, so no early return leaves it set.
    m_saving = true;
    auto chosen =
        m_save_dialog.choose_save_path({clean_suggested_name(*name), filter_for_mime_type(mime_type)});
    m_saving = false;
    // The result has two layers: the outer one tells whether the dialog failed, the inner one
    // whether a path was chosen.
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return Json(nullptr);  // the user cancelled
    if (auto written = write_file_replacing(**chosen, *content); !written)
        return std::unexpected(written.error());
    return Json{{"path", **chosen}};
}

}  // namespace varnel::app
