#include "app/page_script.hpp"

#include <nlohmann/json.hpp>

namespace varnel::app {
namespace {

// window.__VARNEL_HOST__:
//   invoke(command, args)  -> Promise of the answer; rejects with the error text
//   service(name, args)    -> Promise, for the granted shell services
//   listen(event, handler) -> function removing the registration; handler gets {event, payload}
//   deliver(event, payload)   called by the host to emit an event
constexpr const char* bridge_script = R"JS(
(() => {
  if (window.__VARNEL_HOST__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varnel;
  const listeners = new Map();
  let nextId = 1;
  const call = (kind, name, args) => {
    if (!channel) return Promise.reject("the Varnel host bridge is unavailable");
    return channel.postMessage(JSON.stringify({ kind, name, args: args === undefined ? {} : args }))
      .then((text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
  };
  const host = Object.freeze({
    invoke: (command, args) => call("command", command, args),
    service: (name, args) => call("service", name, args),
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return () => { listeners.delete(id); };
    },
    deliver(event, payload) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.handler({ event, id: 0, payload }); } catch (err) { console.error("[Varnel]", err); }
      }
    },
  });
  Object.defineProperty(window, "__VARNEL_HOST__", { value: host, writable: false, configurable: false });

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

}  // namespace

std::string make_page_script(const platform::OsFacts& facts) {
    const nlohmann::json record = {
        {"eol", facts.eol},         {"type", facts.type},
        {"platform", facts.platform}, {"family", facts.family},
        {"version", facts.version}, {"arch", facts.arch},
        {"exe_extension", facts.exe_extension},
    };
    std::string script = "Object.defineProperty(window, \"__VARNEL_OS__\", { value: Object.freeze(";
    script += record.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);  // ASCII-only JSON is valid JS
    script += "), writable: false, configurable: false });\n";
    script += bridge_script;
    return script;
}

}  // namespace varnel::app
