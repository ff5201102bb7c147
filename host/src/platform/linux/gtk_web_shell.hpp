#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/linux/glib_util.hpp"
#include "platform/web_shell.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace varnel::platform::linux_impl {

// The shell on GTK 3 and WebKitGTK: one window with one web view, the app's files served under a
// custom secure scheme, the bridge as a script message handler with replies, persistent website
// data, and navigation kept on the trusted origins.
class GtkWebShell final : public WebShell {
public:
    GtkWebShell() = default;
    ~GtkWebShell() override;
    GtkWebShell(const GtkWebShell&) = delete;
    GtkWebShell& operator=(const GtkWebShell&) = delete;

    [[nodiscard]] std::expected<int, std::string> run(const ShellConfig& config,
                                                      ShellHandlers handlers) override;
    void emit(std::string_view event, std::string_view payload_json) override;
    void focus_window() override;
    void close_window() override;
    TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel_timer(TimerId id) override;

    // Used by the GLib callbacks.
    [[nodiscard]] bool is_trusted(std::string_view uri) const;
    [[nodiscard]] const ShellHandlers& handlers() const { return m_handlers; }
    [[nodiscard]] WebKitWebView* view() const { return m_view; }
    // The window while it exists: the parent of the program's dialogs.
    [[nodiscard]] GtkWidget* window() const { return m_window; }
    void window_destroyed();
    void request_close();
    void fire_timer(TimerId id);
    // Makes the web view and loads the start URL, once: after the window's first frame.
    void open_web_view();
    void view_fallback_fired() {
        m_view_fallback = 0;
        open_web_view();
    }

private:
    [[nodiscard]] std::expected<void, std::string> make_web_view();

    ShellConfig m_config;
    ShellHandlers m_handlers;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    GtkWidget* m_window = nullptr;    // owned by GTK's toplevel list
    WebKitWebView* m_view = nullptr;  // owned by the window
    bool m_running = false;
    bool m_view_opened = false;
    unsigned m_view_fallback = 0;  // the source that opens the view should the window never draw
    std::string m_failure;         // why the web view could not be made
    struct Timer {
        unsigned source = 0;
        std::function<void()> callback;
    };
    std::map<TimerId, Timer> m_timers;
    TimerId m_next_timer = 1;
};

}  // namespace varnel::platform::linux_impl
