import type { Page } from "@playwright/test";

// A stand-in for the desktop host in browser tests. `hostDoubleInitScript()` goes to
// `page.addInitScript` and installs, before the page loads, what the real host installs:
// `window.__VARNEL_HOST__` (the host commands, host events, the deep-link service) and
// `window.__VARNEL_OS__`. Its secure store and the record of opened addresses live in session
// storage (and so do the files "saved" through `save_file`, whose dialog the double answers at
// once as the `saveFile` option says), so they survive reloads of the tab (or in local storage, to survive a restart of the
// browser on the same profile, as the host's store survives a crash of the program). Tests steer
// and read it through `window.__VARNEL_HOST_DOUBLE__` or the helpers below.

export interface HostDoubleOptions {
  /** The deep links the program was "started" with (read once by the UI at start). */
  deepLinks?: string[] | null;
  /** Initial secure-store content, used when the tab has none yet. */
  store?: Record<string, string>;
  /** Backend named in secure-store answers ("keychain" or "file"). */
  backend?: "keychain" | "file";
  /** Make the two URL commands fail, as a host without a browser would. */
  openFails?: boolean;
  platform?: string;
  /** Where the double keeps its state: "session" (the default) or "local". */
  storage?: "session" | "local";
  /** How the user answers `save_file`'s dialog: save under the suggested name in
   * "/home/user/Downloads" (the default), cancel, or save where the write fails. */
  saveFile?: "save" | "cancel" | "fail";
  /** How long a close request waits for the page before the window goes, as the host's grace (3000 ms). */
  closeGraceMs?: number;
}

/** A file the UI saved through `save_file`, with the path the double's "user" chose. */
export interface SavedFile {
  path: string;
  suggested_name: string;
  content: string;
  mime_type: string | null;
}

export interface OpenedUrl {
  command: string;
  url: string;
}

const DOUBLE_SOURCE = String.raw`
(function (options) {
  if (window.__VARNEL_HOST__) return;
  var KEY = "__varnel_host_double__";
  var keep = options.storage === "local" ? localStorage : sessionStorage;
  function load() {
    try { var saved = JSON.parse(keep.getItem(KEY) || "null"); if (saved) return saved; } catch (e) {}
    return { store: Object.assign({}, options.store || {}), opened: [], saved: [], deepLinks: options.deepLinks || null };
  }
  var state = load();
  function save() { try { keep.setItem(KEY, JSON.stringify(state)); } catch (e) {} }
  save();
  var listeners = [];
  var nextId = 1;

  function checkUrl(text) {
    if (typeof text !== "string" || /[\s\\]/.test(text)) return "refused to open URL: not an absolute URL";
    var url;
    try { url = new URL(text); } catch (e) { return "refused to open URL: not an absolute URL"; }
    if (!/^[a-zA-Z][a-zA-Z0-9+.-]+:/.test(text)) return "refused to open URL: not an absolute URL";
    if (url.protocol === "http:" || url.protocol === "https:") return url.hostname ? null : "refused to open URL: a web address needs a host";
    if (url.protocol === "mailto:" || url.protocol === "tel:") return text.length > url.protocol.length && !/^[a-z]+:\/\//i.test(text) ? null : "refused to open URL: malformed address";
    return "refused to open URL: only http, https, mailto and tel addresses are opened";
  }
  function text(args, name, command) {
    var v = args[name];
    if (v === undefined) throw "command " + command + " missing required key " + name;
    if (typeof v !== "string") throw "invalid args \u0060" + name + "\u0060 for command \u0060" + command + "\u0060: expected a string";
    return v;
  }
  function run(command, args) {
    if (args === null || typeof args !== "object" || Array.isArray(args)) throw "invalid args for command \u0060" + command + "\u0060: expected an object";
    switch (command) {
      case "secure_store_get": {
        var key = text(args, "key", command);
        return Object.prototype.hasOwnProperty.call(state.store, key)
          ? { backend: options.backend || "keychain", value: state.store[key] }
          : { backend: "none", value: null };
      }
      case "secure_store_set": {
        var k = text(args, "key", command), v = text(args, "value", command);
        state.store[k] = v; save();
        return { backend: options.backend || "keychain" };
      }
      case "secure_store_delete": {
        delete state.store[text(args, "key", command)]; save();
        return null;
      }
      case "open_external_url":
      case "oauth_open_browser": {
        var url = text(args, "url", command);
        var refused = checkUrl(url);
        if (refused) throw refused;
        if (options.openFails) throw "no application is set to open this address";
        state.opened.push({ command: command, url: url }); save();
        return null;
      }
      case "save_file": {
        var name = text(args, "suggested_name", command), content = text(args, "content", command);
        var mime = args.mime_type === undefined || args.mime_type === null ? null : text(args, "mime_type", command);
        if (options.saveFile === "cancel") return null;
        // As the host: only the last part of the suggested name, the folder is the user's choice.
        var path = "/home/user/Downloads/" + (name.split(/[\\/]/).pop() || "export");
        if (options.saveFile === "fail") throw "could not save " + path + ": Permission denied";
        state.saved = (state.saved || []).concat([{ path: path, suggested_name: name, content: content, mime_type: mime }]);
        save();
        return { path: path };
      }
      default:
        throw "command " + command + " not found";
    }
  }
  function later(fn) {
    return new Promise(function (resolve, reject) {
      setTimeout(function () { try { resolve(fn()); } catch (e) { reject(e); } }, 0);
    });
  }
  function deliver(event, payload) {
    var handled = false;
    listeners.slice().forEach(function (l) {
      if (l.event !== event) return;
      handled = true;
      try { l.handler({ event: event, id: 0, payload: payload }); } catch (e) { console.error("[Varnel]", e); }
    });
    // As the real host's page script: a close request nobody handles closes the window at once.
    if (!handled && event === "close-requested") { state.windowDestroyed = true; save(); }
    // As the host: a handled request waits for the page's answer only for the grace, unless the
    // page says it is asking the user (window.hold_close).
    if (handled && event === "close-requested" && graceTimer === null && !state.windowDestroyed) {
      graceTimer = setTimeout(function () {
        graceTimer = null;
        if (window.__VARNEL_HOST__ !== host) return;  // a double replaced since (unit tests)
        state.windowDestroyed = true; save();
      }, options.closeGraceMs === undefined ? 3000 : options.closeGraceMs);
    }
  }
  var graceTimer = null;
  function stopGrace() { if (graceTimer !== null) { clearTimeout(graceTimer); graceTimer = null; } }
  var host = Object.freeze({
    invoke: function (command, args) { return later(function () { return run(command, args === undefined ? {} : args); }); },
    service: function (name) {
      return later(function () {
        if (name === "deep_link.get_current") return state.deepLinks;
        if (name === "window.destroy") { stopGrace(); state.windowDestroyed = true; save(); return null; }
        if (name === "window.hold_close") { stopGrace(); state.closeHeld = (state.closeHeld || 0) + 1; save(); return null; }
        throw "shell service " + name + " is not allowed";
      });
    },
    listen: function (event, handler) {
      var entry = { event: event, handler: handler, id: nextId++ };
      listeners.push(entry);
      return function () { listeners = listeners.filter(function (l) { return l !== entry; }); };
    },
    deliver: deliver,
  });
  Object.defineProperty(window, "__VARNEL_HOST__", { value: host, configurable: true, writable: false });
  Object.defineProperty(window, "__VARNEL_OS__", { value: Object.freeze({
    eol: "\n", type: "Linux", platform: options.platform || "linux", family: "unix", version: "6.1.0",
    arch: "x86_64", exe_extension: "" }), configurable: true, writable: false });
  window.__VARNEL_HOST_DOUBLE__ = {
    emitDeepLink: function (url) { state.deepLinks = [url]; save(); deliver("deep-link-opened", [url]); },
    opened: function () { return state.opened.slice(); },
    savedFiles: function () { return (state.saved || []).slice(); },
    store: function () { return Object.assign({}, state.store); },
    windowDestroyed: function () { return state.windowDestroyed === true; },
    closeHeld: function () { return state.closeHeld || 0; },
    requestClose: function () { deliver("close-requested", null); },
  };
})`;

/** The init script for `page.addInitScript(hostDoubleInitScript(options))`. */
export function hostDoubleInitScript(options: HostDoubleOptions = {}): { content: string } {
  return { content: `${DOUBLE_SOURCE}(${JSON.stringify(options)});` };
}

interface DoubleHandle {
  emitDeepLink(url: string): void;
  opened(): OpenedUrl[];
  savedFiles(): SavedFile[];
  store(): Record<string, string>;
  windowDestroyed(): boolean;
  closeHeld(): number;
  requestClose(): void;
}

/** Delivers a deep link as if a second start of the program had handed it over. */
export async function emitDeepLink(page: Page, url: string): Promise<void> {
  await page.evaluate((u) => {
    const w = window as unknown as { __VARNEL_HOST_DOUBLE__?: DoubleHandle };
    if (!w.__VARNEL_HOST_DOUBLE__) throw new Error("the host double is not installed");
    w.__VARNEL_HOST_DOUBLE__.emitDeepLink(u);
  }, url);
}

/** Asks the window to close as the title-bar button would; the UI's close handler runs first. */
export async function requestClose(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __VARNEL_HOST_DOUBLE__?: DoubleHandle };
    if (!w.__VARNEL_HOST_DOUBLE__) throw new Error("the host double is not installed");
    w.__VARNEL_HOST_DOUBLE__.requestClose();
  });
}

/** Whether the UI has destroyed its window. */
export async function windowDestroyed(page: Page): Promise<boolean> {
  return page.evaluate(() => {
    const w = window as unknown as { __VARNEL_HOST_DOUBLE__?: DoubleHandle };
    return w.__VARNEL_HOST_DOUBLE__ ? w.__VARNEL_HOST_DOUBLE__.windowDestroyed() : false;
  });
}

/** How often the UI told the host that it is asking the user before the window closes. */
export async function closeHeld(page: Page): Promise<number> {
  return page.evaluate(() => {
    const w = window as unknown as { __VARNEL_HOST_DOUBLE__?: DoubleHandle };
    return w.__VARNEL_HOST_DOUBLE__ ? w.__VARNEL_HOST_DOUBLE__.closeHeld() : 0;
  });
}

/** The addresses the UI asked the host to open, in order. */
export async function openedUrls(page: Page): Promise<OpenedUrl[]> {
  return page.evaluate(() => {
    const w = window as unknown as { __VARNEL_HOST_DOUBLE__?: DoubleHandle };
    return w.__VARNEL_HOST_DOUBLE__ ? w.__VARNEL_HOST_DOUBLE__.opened() : [];
  });
}

/** The files the UI saved through `save_file`, in order. */
export async function savedFiles(page: Page): Promise<SavedFile[]> {
  return page.evaluate(() => {
    const w = window as unknown as { __VARNEL_HOST_DOUBLE__?: DoubleHandle };
    return w.__VARNEL_HOST_DOUBLE__ ? w.__VARNEL_HOST_DOUBLE__.savedFiles() : [];
  });
}
