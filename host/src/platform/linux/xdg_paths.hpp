#pragma once

#include "platform/paths.hpp"

namespace varnel::platform::linux_impl {

// XDG base directories: $XDG_DATA_HOME/com.varnel.app (the store's files),
// $XDG_DATA_HOME/com.varnel.app/webdata and $XDG_CACHE_HOME/com.varnel.app.
class XdgPaths final : public Paths {
public:
    [[nodiscard]] std::expected<std::string, std::string> executable() override;
    [[nodiscard]] std::string current_directory() override;
    // $XDG_DATA_HOME (else ~/.local/share) joined with com.varnel.app, read afresh at every call;
    // empty when neither XDG_DATA_HOME nor HOME gives an absolute path.
    [[nodiscard]] std::string data_dir() override;
    [[nodiscard]] std::string website_data_dir() override;
    [[nodiscard]] std::string cache_dir() override;
};

// Where a save dialog opens: the user's download folder as $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs) names it, when that folder exists; else the home folder; read afresh
// at every call. Empty when there is no absolute home folder either.
[[nodiscard]] std::string downloads_dir();

}  // namespace varnel::platform::linux_impl
