#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/deep_link.hpp"
#include "app/dispatcher.hpp"
#include "app/window_theme.hpp"

namespace varnel::app {

// The message bridge between the page and the host. The page sends one JSON text per call:
//   {"kind":"command","name":"secure_store_get","args":{"key":"..."}}   one of the host commands
//   {"kind":"service","name":"deep_link.get_current","args":{}}         a granted shell service
// and receives one JSON text: {"ok":true,"value":<answer>} or {"ok":false,"error":"<text>"}.
class Bridge {
public:
    Bridge(CommandDispatcher& commands, DeepLinks& deep_links, platform::UrlOpener& opener)
        : m_commands(commands), m_deep_links(deep_links), m_opener(opener) {}

    [[nodiscard]] std::string handle(std::string_view message);

    // The one window-changing operation granted to the page: destroying its own window (after
    // its close handler ran), which ends the program.
    void on_close_window(std::function<void()> close) { m_close_window = std::move(close); }

    // The page asks the user before its window closes ("window.hold_close"): the host keeps the
    // window past its grace until the page destroys it or a new close request comes.
    void on_hold_close(std::function<void()> hold) { m_hold_close = std::move(hold); }

    // The theme the page shows ("window.remember_theme", {"theme":"dark"|"light"}), remembered
    // for the window's colour at the next start.
    void on_theme(std::function<void(Theme)> shown) { m_theme_shown = std::move(shown); }

private:
    std::function<void()> m_close_window;
    std::function<void()> m_hold_close;
    std::function<void(Theme)> m_theme_shown;
    CommandDispatcher& m_commands;
    DeepLinks& m_deep_links;
    platform::UrlOpener& m_opener;
};

}  // namespace varnel::app
