#pragma once

#include <chrono>
#include <optional>

#include "platform/web_shell.hpp"

namespace varnel::app {

// How long the page gets to run its close handler (the presence goodbye) before the host
// destroys the window itself: a hung page, one still loading or one without a handler never
// keeps the program alive.
inline constexpr std::chrono::milliseconds close_grace{3000};

// A close request reaches the page first: the host emits "close-requested" and keeps the window
// until the page asks for it to go (window.destroy) or the grace period runs out. A page that asks
// the user first (live trades) says so (window.hold_close): the grace stops and the window stays
// until the page destroys it; a later request is a new one, with its event and its grace, so a
// page that stopped answering meanwhile is still closed.
class CloseFlow {
public:
    explicit CloseFlow(platform::WebShell& shell, std::chrono::milliseconds grace = close_grace)
        : m_shell(shell), m_grace(grace) {}

    // The window manager, the user or a termination signal asks to close. A request while one is
    // already waiting changes nothing: one event, one timer.
    void requested();

    // The page's close handler is done (or the page closes its window for its own reasons).
    void page_closes();

    // The page is asking the user whether to close: the waiting request's grace stops.
    void page_asks();

private:
    void close_now();

    platform::WebShell& m_shell;
    std::chrono::milliseconds m_grace;
    std::optional<platform::WebShell::TimerId> m_timer;
    bool m_closing = false;
};

}  // namespace varnel::app
