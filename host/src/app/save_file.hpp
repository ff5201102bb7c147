#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/save_dialog.hpp"

// The `save_file` command's parts: the page suggests a name and hands over the content; the user
// chooses where it goes in the system's dialog; the host writes it there.
namespace varnel::app {

// The name the dialog starts with: the last path component of what the page suggested, without
// control or text-direction characters, trimmed, at most 255 bytes (the extension kept), and
// "export" when nothing usable is left. The page never picks the folder.
[[nodiscard]] std::string clean_suggested_name(std::string_view suggested);

// The dialog's filter for a MIME type ("text/csv" gives "CSV files"); none for types it has no
// filter for. Parameters (";charset=utf-8") and letter case do not matter.
[[nodiscard]] std::optional<platform::FileFilter> filter_for_mime_type(std::string_view mime_type);

// Writes the bytes to the path so that the path never holds a partial file: they go to a new
// temporary file in the same folder, which is flushed and then renamed over the path; on any
// failure the temporary file is removed and the path is left as it was. A file that is replaced
// keeps its permissions; a new one gets the usual ones (0666 less the umask).
[[nodiscard]] std::expected<void, std::string> write_file_replacing(const std::string& path,
                                                                    std::string_view bytes);

}  // namespace varnel::app
