#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// A response to a request for one of the app's own files.
struct AssetResponse {
    int status = 200;
    std::string mime_type;
    std::vector<std::uint8_t> body;
};

// One image of the application icon, built into the executable: a PNG of size x size pixels, or
// the scalable SVG (size 0).
struct IconImage {
    int size = 0;
    std::span<const std::uint8_t> bytes;
};

struct ShellConfig {
    WindowConfig window;
    std::string app_scheme;                    // custom scheme the app's files are served under
    std::string start_url;                     // what the window loads first
    std::vector<std::string> trusted_origins;  // pages allowed to use the bridge
    // Injected into the top frame of trusted pages before their own scripts, in the page's world.
    std::string page_script;
    // Injected like page_script but into a script world of its own, the only world that can reach
    // the bridge; it relays the page world's calls (see page_script.hpp).
    std::string bridge_script;
    std::vector<IconImage> icons;  // the window's icon; the PNG images are used
    // "#RRGGBB": the window's and the web view's colour from their first frame until the page
    // paints its own.
    std::string background_color;
    std::string website_data_dir;  // persistent local storage and the like
    std::string cache_dir;
    bool automation = false;  // allow a WebDriver to drive the window
};

struct ShellHandlers {
    // Serves a path ("/index.html") of the app's own files.
    std::function<AssetResponse(std::string_view path)> asset;
    // Answers one bridge message from a trusted page; the answer is the reply's text.
    std::function<std::string(std::string_view message)> bridge;
    // A navigation away from the trusted origins or a new-window request: the shell refuses it
    // and offers it here.
    std::function<void(std::string_view url)> external_navigation;
    // Runs once when the shell is ready and the window exists.
    std::function<void()> ready;
    // The user (title-bar button, Alt+F4), the window manager or a termination signal asks the
    // window to close. The shell keeps the window; the handler decides when it goes.
    std::function<void()> close_requested;
};

// The desktop web-view shell: one window holding the system web view.
class WebShell {
public:
    virtual ~WebShell() = default;

    // Creates the window, loads the start URL and runs the event loop until the window is
    // destroyed; answers the exit code. Fails when the window or web view cannot be created.
    [[nodiscard]] virtual std::expected<int, std::string> run(const ShellConfig& config,
                                                              ShellHandlers handlers) = 0;

    // Delivers an event to the page's listeners; payload is JSON.
    virtual void emit(std::string_view event, std::string_view payload_json) = 0;

    // Asks for the window to come to the front unless it is minimised; errors are ignored.
    virtual void focus_window() = 0;

    // Destroys the window once the current event has been handled; run() then answers 0.
    virtual void close_window() = 0;

    // Runs the callback once on the shell's loop after the delay, unless cancelled first. Timers
    // still pending when run() returns never fire.
    using TimerId = std::uint64_t;
    virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancel_timer(TimerId id) = 0;
};

}  // namespace varnel::platform
