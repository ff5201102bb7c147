#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace varnel::platform {

// A kind of file the dialog offers to show, such as "CSV files" for "*.csv".
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct SaveRequest {
    std::string suggested_name;        // a bare file name, prefilled in the dialog
    std::optional<FileFilter> filter;  // shown first when present; "all files" is always offered
};

// The system's save dialog, over the program's window: the user picks the folder and the name,
// and confirms before an existing file is replaced. Answers the chosen absolute path, nothing when
// the user cancels, or an error when the dialog cannot be shown. Runs to its end before it returns.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> choose_save_path(
        const SaveRequest& request) = 0;
};

}  // namespace varnel::platform
