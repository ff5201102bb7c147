#include "platform/linux/gtk_web_shell.hpp"

#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/linux/glib_util.hpp"
#include "platform/linux/startup_trace.hpp"

namespace varnel::platform::linux_impl {
namespace {

// Owners for the handles only the shell uses.
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;
using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, FreeWith<webkit_application_info_unref>>;

constexpr const char* bridge_channel = "varnel";
// The script world that alone holds the bridge's message handler: only the host's own script
// runs there, and only in the top frame of the app's pages.
constexpr const char* bridge_world = "varnel-bridge";
// How long the web view waits for the window's first frame at most.
constexpr guint view_fallback_ms = 250;
// How long the session-bus warm-up waits for the accessibility bus's address.
constexpr gint bus_warm_up_timeout_ms = 10000;

GtkWebShell* shell_of(gpointer data) { return static_cast<GtkWebShell*>(data); }

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = shell_of(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (startup_trace_enabled()) trace_startup(std::string("request ") + (path != nullptr ? path : "/"));
    AssetResponse answer = shell->handlers().asset(path != nullptr ? path : "/");
    if (startup_trace_enabled()) trace_startup("  served");
    const GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* shell = shell_of(data);
    std::string answer;
    // Only the app's own pages may reach the host: both what the view shows and the document it
    // last committed must be the app's.
    WebKitWebView* view = shell->view();
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    WebKitWebResource* main = view != nullptr ? webkit_web_view_get_main_resource(view) : nullptr;
    const char* main_uri = main != nullptr ? webkit_web_resource_get_uri(main) : nullptr;
    if (uri == nullptr || !shell->is_trusted(uri) || (main_uri != nullptr && !shell->is_trusted(main_uri))) {
        answer = R"({"ok":false,"error":"this page may not call the Varnel host"})";
    } else if (!jsc_value_is_string(value)) {
        answer = R"({"ok":false,"error":"malformed host message"})";
    } else {
        const GCharPtr text(jsc_value_to_string(value));
        answer = shell->handlers().bridge(text.get());
    }
    GObjectPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* shell = shell_of(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    // data: and blob: documents would carry content from anywhere; the decision cannot tell the
    // main frame from a subframe, so no frame goes there. Frames of the page's own making
    // (about:blank, srcdoc) stay possible; neither reaches the bridge.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (shell->is_trusted(uri) || uri == "about:blank" || uri.starts_with("about:srcdoc"))) {
        return FALSE;  // let the web view go on
    }
    // Away from the app, or a new window: refuse, and offer a user's link to the URL opener, which
    // opens it only when it passes the opener's checks.
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_is_user_gesture(action))
        shell->handlers().external_navigation(uri);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The driven window is the one window of the program; no other is ever made.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) { return shell_of(data)->view(); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "Varnel");
    webkit_application_info_set_version(info.get(), 0, 3, 0);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

void on_destroy(GtkWidget*, gpointer data) { shell_of(data)->window_destroyed(); }

// The title-bar button, Alt+F4 or the window manager: the page hears of it first, the window stays.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    shell_of(data)->request_close();
    return TRUE;
}

gboolean on_timer(gpointer data) {
    auto* timer = static_cast<std::pair<GtkWebShell*, WebShell::TimerId>*>(data);
    timer->first->fire_timer(timer->second);
    return G_SOURCE_REMOVE;
}

void free_timer(gpointer data) { delete static_cast<std::pair<GtkWebShell*, WebShell::TimerId>*>(data); }

// window.close() from the page: the UI closes its own window after its close handler ran.
void on_view_close(WebKitWebView*, gpointer data) { shell_of(data)->close_window(); }

// Takes over the reference close_window() added.
gboolean destroy_window(gpointer window) {
    const GObjectPtr<GtkWidget> owned(GTK_WIDGET(window));
    gtk_widget_destroy(owned.get());
    return G_SOURCE_REMOVE;
}

// A termination request closes the window like the user would: the page says goodbye, the web
// view's storage is written out and the process ends normally.
gboolean on_terminate(gpointer data) {
    shell_of(data)->request_close();
    return G_SOURCE_CONTINUE;
}

// The window's icon from the PNG images built into the program; an image that does not decode is
// left out.
void set_window_icon(GtkWidget* window, const std::vector<IconImage>& icons) {
    GObjectListPtr list;
    for (const auto& icon : icons) {
        if (icon.size <= 0) continue;
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader) continue;
        const bool read =
            gdk_pixbuf_loader_write(loader.get(), icon.bytes.data(), icon.bytes.size(), nullptr) != FALSE;
        const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
        GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
        if (pixbuf != nullptr) list.reset(g_list_append(list.release(), g_object_ref(pixbuf)));
    }
    if (!list) return;
    gtk_window_set_icon_list(GTK_WINDOW(window), list.get());
}

// Profiling only (VARNEL_STARTUP_TRACE): the first frame of the window, the load's steps and the
// page's own paint timings.
gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) {
    trace_startup("window first frame");
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw), nullptr);
    return FALSE;
}

void on_paint_timings(GObject* view, GAsyncResult* result, gpointer) {
    const GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
    if (!value || !jsc_value_is_string(value.get())) return;
    const GCharPtr text(jsc_value_to_string(value.get()));
    const auto timings = nlohmann::json::parse(text.get(), nullptr, false);
    if (!timings.is_object()) return;
    for (const auto& entry : timings["paints"])
        trace_page_paint(entry[0].get<std::string>(),
                         timings["origin"].get<double>() + entry[1].get<double>());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    constexpr const char* steps[] = {"load started", "load redirected", "load committed", "load finished"};
    trace_startup(steps[event]);
    if (event != WEBKIT_LOAD_FINISHED) return;
    constexpr const char* paints = R"JS(
return await new Promise((resolve) => {
  const look = (left) => {
    const entries = performance.getEntriesByType("paint");
    if (entries.some((e) => e.name === "first-contentful-paint") || left === 0)
      resolve(JSON.stringify({ origin: performance.timeOrigin, paints: entries.map((e) => [e.name, e.startTime]) }));
    else setTimeout(() => look(left - 1), 100);
  };
  look(50);
});)JS";
    webkit_web_view_call_async_javascript_function(view, paints, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_paint_timings, nullptr);
}

// The window's colour until the web view covers it: the page's own background, so that nothing
// lighter flashes before the page paints.
void paint_window_background(GtkWidget* window, const std::string& color) {
    GdkRGBA parsed{};
    if (gdk_rgba_parse(&parsed, color.c_str()) == FALSE) return;
    const GCharPtr css_color(gdk_rgba_to_string(&parsed));
    const std::string css = std::string("window { background-color: ") + css_color.get() + "; }";
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    if (gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr) == FALSE) return;
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Without a GPU (no DRM render node) the web engine's GL path runs on a software rasteriser:
// loading and starting it costs the start-up more than it ever gives back, so the view draws
// with the CPU from the start. With a GPU the engine keeps its default.
bool has_gpu_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dir);
    return found;
}

// The web view asks the session bus for two things before the page can start, synchronously on
// the main thread: the document portal (drag and drop) when it is made, and the accessibility
// bus before its first web process. Without a session bus in the environment the first ask
// starts one (X11 autolaunch) and the second starts the accessibility bus launcher, a second or
// more on a loaded machine. Asked here on a thread of their own while the toolkit starts and the
// window opens, the view finds the connection made and the launcher running; with a session bus
// at hand both take a few milliseconds either way.
gpointer warm_up_session_bus(gpointer) {
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus || g_getenv("AT_SPI_BUS_ADDRESS") != nullptr) return nullptr;
    const GVariantPtr address(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, bus_warm_up_timeout_ms, nullptr, nullptr));
    return nullptr;
}

gboolean open_view_now(gpointer data) {
    shell_of(data)->open_web_view();
    return G_SOURCE_REMOVE;
}

gboolean on_ready(gpointer data) {
    auto* shell = shell_of(data);
    if (shell->handlers().ready) shell->handlers().ready();
    return G_SOURCE_REMOVE;
}

// The window has drawn its first frame: now the web view.
gboolean on_window_drawn(GtkWidget* widget, cairo_t*, gpointer data) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_window_drawn), data);
    g_idle_add_full(G_PRIORITY_HIGH, open_view_now, data, nullptr);
    return FALSE;
}

gboolean on_view_fallback(gpointer data) {
    shell_of(data)->view_fallback_fired();
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkWebShell::~GtkWebShell() {
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

bool GtkWebShell::is_trusted(std::string_view uri) const {
    for (const auto& origin : m_config.trusted_origins) {
        if (uri.size() >= origin.size() && uri.substr(0, origin.size()) == origin &&
            (uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
             uri[origin.size()] == '#'))
            return true;
    }
    return false;
}

void GtkWebShell::request_close() {
    if (m_window == nullptr) return;
    if (m_handlers.close_requested) m_handlers.close_requested();
    else close_window();
}

WebShell::TimerId GtkWebShell::start_timer(std::chrono::milliseconds delay, std::function<void()> callback) {
    const TimerId id = m_next_timer++;
    auto* data = new std::pair<GtkWebShell*, TimerId>(this, id);
    const unsigned source =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), on_timer, data, free_timer);
    m_timers[id] = Timer{source, std::move(callback)};
    return id;
}

void GtkWebShell::cancel_timer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    g_source_remove(it->second.source);
    m_timers.erase(it);
}

void GtkWebShell::fire_timer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    auto callback = std::move(it->second.callback);
    m_timers.erase(it);  // the source ends itself after this call
    callback();
}

void GtkWebShell::window_destroyed() {
    m_window = nullptr;
    m_view = nullptr;
    if (m_running) gtk_main_quit();
}

std::expected<int, std::string> GtkWebShell::run(const ShellConfig& config, ShellHandlers handlers) {
    m_config = config;
    m_handlers = std::move(handlers);
    trace_startup("shell run");
    g_thread_unref(g_thread_new("varnel-bus", warm_up_session_bus, nullptr));
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    trace_startup("toolkit ready");

    // The window first, in the page's background colour, so that it shows at once; the web view
    // follows once the window has drawn its first frame (see open_web_view).
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (m_window == nullptr) return std::unexpected("cannot create the window");
    gtk_widget_set_name(m_window, m_config.window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(m_window), m_config.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_config.window.width, m_config.window.height);
    paint_window_background(m_window, m_config.background_color);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect_after(m_window, "draw", G_CALLBACK(on_window_drawn), this);
    if (startup_trace_enabled()) g_signal_connect(m_window, "draw", G_CALLBACK(on_first_draw), nullptr);
    gtk_widget_show(m_window);
    trace_startup("window shown");
    // Should the window not draw (a window manager that keeps it unmapped), the view comes anyway.
    m_view_fallback = g_timeout_add(view_fallback_ms, on_view_fallback, this);

    const guint term_watch = g_unix_signal_add(SIGTERM, on_terminate, this);
    const guint int_watch = g_unix_signal_add(SIGINT, on_terminate, this);
    m_running = true;
    gtk_main();
    m_running = false;
    g_source_remove(term_watch);
    g_source_remove(int_watch);
    if (m_view_fallback != 0) g_source_remove(m_view_fallback);
    m_view_fallback = 0;
    for (const auto& [id, timer] : m_timers) g_source_remove(timer.source);
    m_timers.clear();
    if (!m_failure.empty()) return std::unexpected(m_failure);
    return 0;  // the window was destroyed: a normal end
}

void GtkWebShell::open_web_view() {
    if (m_view_opened || m_window == nullptr) return;
    m_view_opened = true;
    if (m_view_fallback != 0) g_source_remove(m_view_fallback);
    m_view_fallback = 0;
    // Decoding the icon's images waits until the window shows: a window manager takes it at any time.
    set_window_icon(m_window, m_config.icons);
    if (auto made = make_web_view(); !made) {
        m_failure = made.error();
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
        m_window = nullptr;
        m_view = nullptr;
        gtk_main_quit();
        return;
    }
    g_idle_add(on_ready, this);
}

std::expected<void, std::string> GtkWebShell::make_web_view() {
    GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", m_config.website_data_dir.c_str(),
        "base-cache-directory", m_config.cache_dir.c_str(), nullptr)));
    m_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!m_context) return std::unexpected("cannot create the web context");
    trace_startup("web context made");
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(m_context.get(), m_config.app_scheme.c_str(), serve_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, m_config.app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_config.app_scheme.c_str());
    if (m_config.automation) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_content.reset(webkit_user_content_manager_new());
    std::vector<std::string> patterns;
    for (const auto& origin : m_config.trusted_origins) patterns.push_back(origin + "/*");
    std::vector<const char*> allow;
    for (const auto& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    const UserScriptPtr script(
        webkit_user_script_new(m_config.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
    webkit_user_content_manager_add_script(m_content.get(), script.get());
    // The bridge's handler exists only in its own world, which no frame's code can enter; its one
    // script goes into the top frame of the app's pages only.
    const UserScriptPtr relay(webkit_user_script_new_for_world(
        m_config.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, allow.data(), nullptr));
    webkit_user_content_manager_add_script(m_content.get(), relay.get());
    g_signal_connect(m_content.get(), "script-message-with-reply-received::varnel",
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), bridge_channel,
                                                                           bridge_world);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                          "user-content-manager", m_content.get(), "settings", settings.get(),
                                          "is-controlled-by-automation", m_config.automation ? TRUE : FALSE,
                                          nullptr));
    if (m_view == nullptr) return std::unexpected("cannot create the web view");
    // The page's background from the view's very first frame, before the page has loaded.
    GdkRGBA background{};
    if (gdk_rgba_parse(&background, m_config.background_color.c_str()) != FALSE)
        webkit_web_view_set_background_color(m_view, &background);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    trace_startup("web view made");

    gtk_widget_set_size_request(GTK_WIDGET(m_view), m_config.window.min_width, m_config.window.min_height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    if (startup_trace_enabled())
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    webkit_web_view_load_uri(m_view, m_config.start_url.c_str());
    trace_startup("load asked");
    gtk_widget_show(GTK_WIDGET(m_view));
    return {};
}

void GtkWebShell::emit(std::string_view event, std::string_view payload_json) {
    if (m_view == nullptr) return;
    const char* uri = webkit_web_view_get_uri(m_view);
    if (uri == nullptr || !is_trusted(uri)) return;
    std::string script = "window.__VARNEL_HOST__ && window.__VARNEL_HOST__.deliver(";
    script += nlohmann::json(std::string(event)).dump();
    script += ", ";
    script += payload_json;
    script += ");";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkWebShell::close_window() {
    // Not from inside the bridge's own callback: the reply must reach the page first.
    if (m_window != nullptr) g_idle_add(destroy_window, g_object_ref(m_window));
}

void GtkWebShell::focus_window() {
    if (m_window == nullptr || !gtk_widget_get_visible(m_window)) return;
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) return;
    if ((gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0)
        return;  // minimised stays minimised
    if (gtk_window_is_active(GTK_WINDOW(m_window))) return;
    gtk_window_present(GTK_WINDOW(m_window));
}

}  // namespace varnel::platform::linux_impl
