/*
 * Builds the two scripts that connect a page to the host. A page call gets a number, is parked in
 * a map of pending promises and leaves as a cancelable window event. The relay script cancels that
 * event, posts the message to the host and sends the answer back in a second event with the same
 * number, which settles the promise. Host events come in through deliver and go to the registered
 * listeners. The relay must be listening before the page calls, or the call is rejected at once.
 */
#include "app/page_script.hpp"

#include <nlohmann/json.hpp>

namespace varnel::app {
namespace {

// window.__VARNEL_HOST__:
//   invoke(command, args)  -> Promise of the answer; rejects with the error text
//   service(name, args)    -> Promise, for the granted shell services
//   listen(event, handler) -> function removing the registration; handler gets {event, payload}
//   deliver(event, payload)   called by the host to emit an event
// A "close-requested" event that no handler takes closes the window at once: nothing in the page
// wants to run before the program ends.
constexpr const char* facade_script = R"JS(
(() => {
  if (window.__VARNEL_HOST__) return;
  const listeners = new Map();
  const pending = new Map();
  let nextId = 1;
  let nextCall = 1;
  window.addEventListener("varnel-host-reply", (e) => {
    let reply;
    try { reply = JSON.parse(e.detail); } catch (_) { return; }
    const waiting = reply && pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    let answer;
    try { answer = JSON.parse(reply.text); } catch (_) { waiting.reject("malformed host reply"); return; }
    if (answer.ok) waiting.resolve(answer.value); else waiting.reject(answer.error);
  });
  const call = (kind, name, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    const message = JSON.stringify({ kind, name, args: args === undefined ? {} : args });
    const request = new CustomEvent("varnel-host-call", { detail: JSON.stringify({ id, message }), cancelable: true });
    if (window.dispatchEvent(request)) {  // nobody took it: no bridge in this page
      pending.delete(id);
      reject("the Varnel host bridge is unavailable");
    }
  });
  const host = Object.freeze({
    invoke: (command, args) => call("command", command, args),
    service: (name, args) => call("service", name, args),
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return () => { listeners.delete(id); };
    },
    deliver(event, payload) {
      let handled = false;
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        handled = true;
        try { entry.handler({ event, id: 0, payload }); } catch (err) { console.error("[Varnel]", err); }
      }
      if (!handled && event === "close-requested")
        call("service", "window.destroy", {}).catch((err) => console.error("[Varnel]", err));
    },
  });
  Object.defineProperty(window, "__VARNEL_HOST__", { value: host, writable: false, configurable: false });

  // The theme the page shows (data-theme on the root element), so that the window opens in its
  // background at the next start, before the page runs. Told once per change.
  let toldTheme = null;
  const tellTheme = () => {
    const theme = document.documentElement && document.documentElement.getAttribute("data-theme");
    if ((theme !== "dark" && theme !== "light") || theme === toldTheme) return;
    toldTheme = theme;
    call("service", "window.remember_theme", { theme }).catch(() => {
      if (toldTheme === theme) toldTheme = null;
    });
  };
  new MutationObserver(tellTheme).observe(document, { attributes: true, attributeFilter: ["data-theme"], subtree: true });
  tellTheme();

  // Links meant for a new window (target "_blank", or Ctrl/Shift held) to web, mail and phone
  // addresses open in the user's default handler instead of the web view.
  const external = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const start = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
    const link = start && start.closest("a[href]");
    if (!link) return;
    if (link.getAttribute("target") !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(link.getAttribute("href"), document.baseURI); } catch (_) { return; }
    if (!external.has(url.protocol)) return;
    e.preventDefault();
    call("service", "opener.open_link", { url: url.href }).catch((err) => console.error("[Varnel]", err));
  });
})();
)JS";

// The only script of the bridge world. Event details cross between worlds as texts.
constexpr const char* relay_script = R"JS(
(() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varnel;
  if (!channel) return;
  window.addEventListener("varnel-host-call", (e) => {
    if (typeof e.detail !== "string") return;
    let request;
    try { request = JSON.parse(e.detail); } catch (_) { return; }
    if (!request || typeof request.id !== "number" || typeof request.message !== "string") return;
    e.preventDefault();
    const answer = (text) => window.dispatchEvent(
      new CustomEvent("varnel-host-reply", { detail: JSON.stringify({ id: request.id, text }) }));
    channel.postMessage(request.message).then(answer,
      (err) => answer(JSON.stringify({ ok: false, error: String(err) })));
  });
})();
)JS";

}  // namespace

// The relay cancels only a request that parses and has a numeric id and a text message. Window
// events are dispatched synchronously, so the facade learns from dispatchEvent's result whether
// its call was taken. A failed post becomes an answer with ok false, so the promise rejects
// instead of staying pending.
std::string make_bridge_script() { return relay_script; }

std::string make_page_script(const platform::OsFacts& facts) {
    // These keys are the property names the page sees on window.__VARNEL_OS__.
    const nlohmann::json record = {
        {"eol", facts.eol},
        {"type", facts.type},
        {"platform", facts.platform},
        {"family", facts.family},
        {"version", facts.version},
        {"arch", facts.arch},
        {"exe_extension", facts.exe_extension},
    };
    // The record goes in as a JavaScript literal, not as a text to parse. dump escapes what would
    // break it: a line feed in eol is written as a backslash and an n.
    std::string script = "Object.defineProperty(window, \"__VARNEL_OS__\", { value: Object.freeze(";
    script +=
        record.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);  // ASCII-only JSON is valid JS
    // Freezing protects the record's fields, and the two flags keep the property itself from being
    // replaced. The closing semicolon matters: the facade starts with a parenthesis, which would
    // otherwise be read as a call on this result.
    script += "), writable: false, configurable: false });\n";
    // The facade marks a theme as told before the host answers, so repeated changes to the same
    // value send one call. A failure clears the mark only if it still names that theme: after dark
    // and then light, a late failure for dark leaves light marked. deliver walks a copy of the
    // listeners, so a handler may remove itself while it runs.
    script += facade_script;
    return script;
}

}  // namespace varnel::app
