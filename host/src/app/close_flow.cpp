/*
 * Runs a window close as a small state machine: a set m_timer means a request is waiting, and
 * m_closing means the window was told to go.
 */
#include "app/close_flow.hpp"

#include "app/app_identity.hpp"

namespace varnel::app {

void CloseFlow::requested() {
    if (m_closing || m_timer) return;
    m_timer = m_shell.start_timer(m_grace, [this] {
        // Forgets the fired timer first, so nothing later tries to cancel it.
        m_timer.reset();
        close_now();
    });
    m_shell.emit(close_requested_event, "null");
}

void CloseFlow::page_closes() {
    if (m_timer) {
        m_shell.cancel_timer(*m_timer);
        m_timer.reset();
    }
    close_now();
}

void CloseFlow::page_asks() {
    if (!m_timer) return;
    m_shell.cancel_timer(*m_timer);
    m_timer.reset();
}

void CloseFlow::close_now() {
    if (m_closing) return;
    m_closing = true;
    m_shell.close_window();
}

}  // namespace varnel::app
