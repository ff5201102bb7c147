#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::common {

// Creates the folder with any missing parents. The error is the file system's text.
[[nodiscard]] std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder);

// Reads the whole file. The error is the file system's text (also for a missing file).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(
    const std::filesystem::path& file);

// Replaces the file so that a crash at any point leaves either the old or the new content: the
// bytes go to a temporary file in the same folder (mode 0600), are flushed to disk, the temporary
// file is renamed over the target and the folder is flushed. The error is the file system's text.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                                     std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                                     std::string_view text);

}  // namespace varnel::common
