/*
 * Runs the host process from single-instance check to exit code. A second start sends its command
 * line to the first and ends; the first builds the services as locals, connects them through
 * callbacks and hands control to the shell. Page messages then arrive through the bridge handler,
 * and links from either command line go through the same DeepLinks object before being emitted to
 * the page. The callbacks refer to those locals, so they must not be called after run_application
 * returns.
 */
#include "app/application.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/app_identity.hpp"
#include "app/asset_server.hpp"
#include "app/bridge.hpp"
#include "app/close_flow.hpp"
#include "app/deep_link.hpp"
#include "app/dispatcher.hpp"
#include "app/handover.hpp"
#include "app/page_script.hpp"
#include "app/url.hpp"
#include "app/window_theme.hpp"

namespace varnel::app {
namespace {

constexpr std::string_view fatal_message = "error while running Varnel";

std::string origin_of(std::string_view url) {
    auto parsed = parse_absolute_url(url);
    if (!parsed || !parsed->has_authority) return std::string(url);
    return parsed->scheme + "://" + parsed->authority;
}

// Emits nothing when there are no links. Command-line arguments can hold invalid UTF-8, on which
// dump would throw by default; the replace handler substitutes those bytes instead.
void deliver_links(platform::WebShell& shell, const std::optional<std::vector<std::string>>& links) {
    if (links)
        shell.emit(deep_link_event,
                   nlohmann::json(*links).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

StartOptions take_host_flags(std::vector<std::string>& args) {
    StartOptions options;
    // With an empty vector begin() + 1 would be invalid; the first element, the program's path, is
    // never treated as a flag.
    if (args.size() > 1) {
        auto first_arg = args.begin() + 1;
        auto kept = std::remove(first_arg, args.end(), "--automation");
        // Must be read before erase, which invalidates the iterator. For {"varnel",
        // "--automation", "x"}, remove shifts "x" forward and kept points at the one leftover
        // slot, so the flag was present.
        options.automation = kept != args.end();
        args.erase(kept, args.end());
    }
    return options;
}

int run_application(PlatformParts& parts, std::vector<std::string> args, const StartOptions& options,
                    std::ostream& err) {
    // 1. Single instance first: a second start hands its command line over and opens nothing.
    auto role = parts.instance.acquire();
    if (!role) {
        err << fatal_message << ": " << role.error() << "\n";
        return 1;
    }
    if (*role == platform::InstanceRole::secondary) {
        // The working directory travels with the arguments because the receiving process has its
        // own.
        auto sent = parts.instance.send_to_primary(encode_handover({parts.paths.current_directory(), args}));
        if (!sent) {
            err << fatal_message << ": " << sent.error() << "\n";
            return 1;
        }
        return 0;
    }

    // The remaining services: URL opener (parts.opener), OS information, deep link.
    const platform::OsFacts facts = parts.os.facts();
    DeepLinks deep_links{std::string(deep_link_scheme)};

    // 2. The command dispatcher and the bridge in front of it.
    CommandDispatcher commands{parts.store, parts.opener, parts.save_dialog};
    Bridge bridge{commands, deep_links, parts.opener};
    CloseFlow close{parts.shell};
    bridge.on_close_window([&] { close.page_closes(); });
    bridge.on_hold_close([&] { close.page_asks(); });
    // The window opens in the theme the page showed last; a change is remembered for next time.
    Theme theme = remembered_theme(parts.paths.data_dir());
    bridge.on_theme([&](Theme shown) {
        // An unchanged theme causes no write. The new value is taken over before saving, so a
        // failed save is not tried again until the theme changes.
        if (shown == theme) return;
        theme = shown;
        (void)remember_theme(parts.paths.data_dir(), shown);  // worst case: one start in the other colour
    });

    parts.instance.on_message([&](std::string message) {
        // A message that doesn't decode is dropped without raising the window; a valid one raises
        // it even if it carries no link.
        auto handover = decode_handover(message);
        if (!handover) return;
        deliver_links(parts.shell, deep_links.handle_args(handover->args));
        parts.shell.focus_window();
    });

    // 3. Configuration, embedded files and the shell.
    platform::ShellConfig config;
    config.window = {
        std::string(main_window_label), std::string(product_name), main_window_width, main_window_height,
        main_window_min_width,          main_window_min_height};
    config.app_scheme = std::string(app_scheme);
    config.start_url = options.dev_url.empty() ? std::string(app_start_url) : options.dev_url;
    config.trusted_origins = {std::string(app_origin)};
    // A development page has a different origin from the embedded one, so it is added to the
    // trusted list; only the origin counts, not the path.
    if (!options.dev_url.empty()) config.trusted_origins.push_back(origin_of(options.dev_url));
    config.page_script = make_page_script(facts);
    config.bridge_script = make_bridge_script();
    config.icons.assign(parts.icons.begin(), parts.icons.end());
    config.background_color = std::string(theme_background(theme));
    config.website_data_dir = parts.paths.website_data_dir();
    config.cache_dir = parts.paths.cache_dir();
    config.automation = options.automation;

    platform::ShellHandlers handlers;
    handlers.asset = [&](std::string_view path) { return serve_asset(parts.files, path); };
    handlers.bridge = [&](std::string_view message) { return bridge.handle(message); };
    handlers.external_navigation = [&](std::string_view url) { (void)open_checked(parts.opener, url); };
    handlers.close_requested = [&] { close.requested(); };
    // The first link waits for this callback because emitting it needs a running shell.
    handlers.ready = [&] {
        // Set-up step: the own command line may carry the link that started the program.
        deliver_links(parts.shell, deep_links.handle_args(args));
        auto exe = parts.paths.executable();
        // A failure to find the executable is turned into the same error type as a failed
        // registration, so both end in the one warning below and start-up goes on.
        auto registered = exe ? parts.scheme.register_scheme(deep_link_scheme, *exe)
                              : std::expected<void, std::string>(std::unexpected(exe.error()));
        if (!registered)
            err << "[Varnel] deep-link scheme registration failed (non-fatal): " << registered.error()
                << std::endl;
    };

    auto exit_code = parts.shell.run(config, std::move(handlers));
    if (!exit_code) {
        err << fatal_message << ": " << exit_code.error() << "\n";
        return 1;
    }
    return *exit_code;
}

}  // namespace varnel::app
