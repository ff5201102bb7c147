#pragma once

#include "platform/linux/gtk_web_shell.hpp"
#include "platform/save_dialog.hpp"

namespace varnel::platform::linux_impl {

// GTK's native file chooser in save mode, modal over the shell's window, opening in the user's
// download folder (else the home folder). It runs a loop of its own until the user answers, on the
// thread of the shell's loop, the one the host commands run on.
class GtkSaveDialog final : public SaveDialog {
public:
    explicit GtkSaveDialog(GtkWebShell& shell) : m_shell(shell) {}

    [[nodiscard]] std::expected<std::optional<std::string>, std::string> choose_save_path(
        const SaveRequest& request) override;

private:
    GtkWebShell& m_shell;
};

}  // namespace varnel::platform::linux_impl
