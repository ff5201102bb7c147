/*
 * Writes the files that make one program the user's handler for a URL scheme. register_scheme
 * drives the work: it turns the executable path into an Exec value before touching the disk, saves
 * the desktop entry, merges the scheme into the existing mimeapps.list and installs the icon last.
 * Each step returns its error at once, so a failure leaves the files of earlier steps in place. An
 * icon must be given through set_icon before register_scheme to be named and installed.
 */
#include "platform/linux/desktop_scheme_registration.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <glib.h>

#include "platform/linux/glib_util.hpp"

namespace varnel::platform::linux_impl {
namespace {

using GKeyFilePtr = std::unique_ptr<GKeyFile, FreeWith<g_key_file_free>>;

std::expected<void, std::string> make_folder(const std::string& path) {
    // A folder that already exists counts as success; the 0700 mode applies only to folders
    // created here, missing parents included.
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
        return std::unexpected("cannot create " + path + ": " + std::strerror(errno));
    return {};
}

std::expected<void, std::string> save(GKeyFile* file, const std::string& path) {
    GErrorPtr error;
    // Writes a temporary file and renames it.
    if (!g_key_file_save_to_file(file, path.c_str(), error.out())) return std::unexpected(error.text());
    return {};
}

// The length is passed along with the data, so zero bytes inside an image do not cut it short.
std::expected<void, std::string> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    GErrorPtr error;
    // Written to a temporary file and renamed: a reader never sees half an image.
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                             static_cast<gssize>(bytes.size()), error.out()))
        return std::unexpected(error.text());
    return {};
}

}  // namespace

// Two layers of escaping meet here: /opt/a b/50%$x becomes "/opt/a b/50%%\$x" %u, quotes included.
std::expected<std::string, std::string> desktop_exec_line(std::string_view executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there and pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::unexpected("the executable path contains control characters");
        // These four stay special inside double quotes, so each gets a backslash; the percent sign
        // starts a field code instead and is doubled.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    // The field code stands outside the quotes, where the launcher replaces it with the URL as an
    // argument of its own.
    quoted += "\" %u";
    return quoted;
}

DesktopSchemeRegistration::DesktopSchemeRegistration(std::string desktop_id, std::string name,
                                                     std::string data_home, std::string config_home)
    : m_desktop_id(std::move(desktop_id)),
      m_name(std::move(name)),
      m_data_home(data_home.empty() ? g_get_user_data_dir() : std::move(data_home)),
      m_config_home(config_home.empty() ? g_get_user_config_dir() : std::move(config_home)) {}

// Replaces the earlier name and image list; nothing reaches the disk until register_scheme runs.
void DesktopSchemeRegistration::set_icon(std::string icon_name, std::span<const IconImage> images) {
    m_icon_name = std::move(icon_name);
    m_icon_images.assign(images.begin(), images.end());
}

std::expected<void, std::string> DesktopSchemeRegistration::install_icon() const {
    for (const auto& image : m_icon_images) {
        // A size of 48 gives 48x48/apps and a .png file; zero or less marks the vector image,
        // which goes to scalable/apps as .svg.
        const std::string size =
            image.size > 0 ? std::to_string(image.size) + "x" + std::to_string(image.size) : "scalable";
        const std::string folder = m_data_home + "/icons/hicolor/" + size + "/apps";
        if (auto made = make_folder(folder); !made) return made;
        const std::string file = folder + "/" + m_icon_name + (image.size > 0 ? ".png" : ".svg");
        if (auto written = write_file(file, image.bytes); !written) return written;
    }
    return {};
}

std::expected<void, std::string> DesktopSchemeRegistration::register_scheme(std::string_view scheme,
                                                                            std::string_view executable) {
    auto exec = desktop_exec_line(executable);
    if (!exec) return std::unexpected(exec.error());
    const std::string mime = "x-scheme-handler/" + std::string(scheme);

    const std::string apps = m_data_home + "/applications";
    if (auto made = make_folder(apps); !made) return made;
    GKeyFilePtr entry(g_key_file_new());
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry.get(), group, "Type", "Application");
    g_key_file_set_string(entry.get(), group, "Name", m_name.c_str());
    // For a path with a dollar sign the value holds \$ and the file \\$; a reader undoes the key
    // file's layer first, then the quoting.
    g_key_file_set_string(entry.get(), group, "Exec", exec->c_str());  // escapes backslashes for the key file
    g_key_file_set_string(entry.get(), group, "MimeType", (mime + ";").c_str());
    if (!m_icon_name.empty()) g_key_file_set_string(entry.get(), group, "Icon", m_icon_name.c_str());
    // Keeps the entry out of application menus while it still serves as a handler.
    g_key_file_set_string(entry.get(), group, "NoDisplay", "true");
    g_key_file_set_string(entry.get(), group, "Terminal", "false");
    g_key_file_set_string(entry.get(), group, "StartupNotify", "true");
    // The id is the file name here and the value in mimeapps.list below; the two must match for
    // the desktop to find the entry.
    if (auto saved = save(entry.get(), apps + "/" + m_desktop_id); !saved) return saved;

    if (auto made = make_folder(m_config_home); !made) return made;
    const std::string list_path = m_config_home + "/mimeapps.list";
    // A missing mimeapps.list leaves this key file empty, and the save below creates it.
    GKeyFilePtr list(g_key_file_new());
    GErrorPtr error;
    // The user's other associations live in this file: never replace one we cannot read.
    if (!g_key_file_load_from_file(
            list.get(), list_path.c_str(),
            static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
            error.out()) &&
        !error.matches(G_FILE_ERROR, G_FILE_ERROR_NOENT))
        return std::unexpected(list_path + ": " + error.text());
    // Only this scheme's keys are set; the other associations are saved back as they were loaded,
    // and a repeated run gives the same result.
    g_key_file_set_string(list.get(), "Default Applications", mime.c_str(), m_desktop_id.c_str());
    g_key_file_set_string(list.get(), "Added Associations", mime.c_str(), (m_desktop_id + ";").c_str());
    if (auto saved = save(list.get(), list_path); !saved) return saved;
    return install_icon();
}

}  // namespace varnel::platform::linux_impl
