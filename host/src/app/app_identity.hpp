#pragma once

#include <string_view>

#include "build_identity.hpp"

// Build-time identity of the application, read by start-up and the services.
namespace varnel::app {

inline constexpr std::string_view product_name = "Varnel";
inline constexpr std::string_view app_version = build::app_version;
inline constexpr std::string_view app_identifier = build::app_identifier;
inline constexpr std::string_view deep_link_scheme = "varnel";

inline constexpr std::string_view main_window_label = "main";
inline constexpr int main_window_width = 1280;
inline constexpr int main_window_height = 800;
inline constexpr int main_window_min_width = 980;
inline constexpr int main_window_min_height = 640;

// The UI is served from this origin; the scheme is registered as secure so that the page gets a
// secure context (crypto.subtle) and its storage persists like any https origin.
inline constexpr std::string_view app_scheme = "varnel-app";
inline constexpr std::string_view app_origin = "varnel-app://app";
inline constexpr std::string_view app_start_url = "varnel-app://app/index.html";

// Where a development build loads the UI from (the Vite development server).
inline constexpr std::string_view dev_server_url = "http://127.0.0.1:1420/";

inline constexpr std::string_view deep_link_event = "deep-link-opened";
// Sent to the page when the window is asked to close; the page answers with window.destroy, or
// with window.hold_close while it asks the user first.
inline constexpr std::string_view close_requested_event = "close-requested";

}  // namespace varnel::app
