// The Varnel desktop host: wires the Linux platform parts and the secure store into start-up.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_icons.hpp"
#include "app/app_identity.hpp"
#include "app/application.hpp"
#include "app/dev_ui.hpp"
#include "app/store_adapter.hpp"
#include "platform/linux/desktop_scheme_registration.hpp"
#include "platform/linux/gio_url_opener.hpp"
#include "platform/linux/gtk_save_dialog.hpp"
#include "platform/linux/gtk_web_shell.hpp"
#include "platform/linux/linux_secure_store.hpp"
#include "platform/linux/startup_trace.hpp"
#include "platform/linux/uname_os_info.hpp"
#include "platform/linux/unix_single_instance.hpp"
#include "platform/linux/xdg_paths.hpp"

namespace {

// Set for the executable of a development build (CMake -DVARNEL_DEV_UI=ON).
#ifdef VARNEL_DEV_BUILD
constexpr bool development_build = true;
#else
// Fixed at compile time, so no flag or variable can turn a release build into a development one at
// run time.
constexpr bool development_build = false;
#endif

}  // namespace

// Builds the platform parts as locals, hands them to run_application and returns its result as the
// exit code. Locals are destroyed in reverse order, so a part that uses another is declared after
// it, as save_dialog is after shell.
int main(int argc, char** argv) {
    using namespace varnel;
    platform::linux_impl::trace_startup("main");
    std::vector<std::string> args(argv, argv + argc);
    app::StartOptions options = app::take_host_flags(args);
    // Only a development build loads the UI from the Vite server (or VARNEL_DEV_URL).
    auto source = app::choose_ui_source(development_build, std::getenv("VARNEL_DEV_URL"));
    if (!source.notice.empty()) std::cerr << source.notice << std::endl;
    // In a release build this text is always empty, whatever the variable holds.
    options.dev_url = std::move(source.url);

    platform::linux_impl::UnixSingleInstance instance{std::string(app::app_identifier)};
    platform::linux_impl::GioUrlOpener opener;
    platform::linux_impl::UnameOsInfo os;
    platform::linux_impl::DesktopSchemeRegistration scheme{std::string(app::app_identifier) + ".desktop",
                                                           std::string(app::product_name)};
    scheme.set_icon(std::string(app::app_identifier), app::app_icons());
    platform::linux_impl::GtkWebShell shell;
    platform::linux_impl::GtkSaveDialog save_dialog{shell};
    platform::linux_impl::XdgPaths paths;
    // The adapter gets a function that makes the store, not a finished store. The lambda holds
    // paths by reference, so paths must be declared before store.
    app::SecureStoreAdapter store{[&paths] { return platform::linux_impl::make_linux_secure_store(paths); }};

    app::PlatformParts parts{
        instance,        opener, os, scheme, shell, paths, store, save_dialog, app::embedded_files(),
        app::app_icons()};
    // args is moved away here, so whatever still needs it, such as take_host_flags, has to run
    // earlier.
    return app::run_application(parts, std::move(args), options, std::cerr);
}
