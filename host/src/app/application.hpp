#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/embedded_files.hpp"
#include "app/store_port.hpp"
#include "platform/os_facts.hpp"
#include "platform/paths.hpp"
#include "platform/save_dialog.hpp"
#include "platform/scheme_registration.hpp"
#include "platform/single_instance.hpp"
#include "platform/url_opener.hpp"
#include "platform/web_shell.hpp"

namespace varnel::app {

// Everything the host takes from the operating system, plus the secure store.
struct PlatformParts {
    platform::SingleInstance& instance;
    platform::UrlOpener& opener;
    platform::OsInfo& os;
    platform::SchemeRegistration& scheme;
    platform::WebShell& shell;
    platform::Paths& paths;
    StorePort& store;
    platform::SaveDialog& save_dialog;  // where the user saves an export
    std::span<const EmbeddedFile> files;
    std::span<const platform::IconImage> icons = {};  // the application icon (window and desktop)
};

struct StartOptions {
    bool automation = false;  // let a WebDriver drive the window (desktop tests)
    std::string dev_url;      // load the UI from this development server instead of the embedded files
};

// Host flags are taken out of the command line before the deep-link handling sees it:
// "--automation". Everything else is left as it is.
[[nodiscard]] StartOptions take_host_flags(std::vector<std::string>& args);

// Start-up: single instance (a second start hands over and answers 0), the services, the command
// dispatcher, then the shell with its set-up step. Answers the process exit code.
[[nodiscard]] int run_application(PlatformParts& parts, std::vector<std::string> args,
                                  const StartOptions& options, std::ostream& err);

}  // namespace varnel::app
