// The UI's side of the desktop host: commands, host events, deep links, OS facts and opening
// addresses outside the program. The host (or a test double) installs `window.__VARNEL_HOST__`
// before the page's own scripts run; without it every call fails and `openExternal` falls back
// to a new web-view window (the only case in which it does).

/** An event from the host; `payload` holds the event's data. */
export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** The OS facts record the host injects as `window.__VARNEL_OS__`. */
export interface HostOsFacts {
  eol: string;
  type: string;
  platform: string;
  family: string;
  version: string;
  arch: string;
  exe_extension: string;
}

/** What the host installs in the page. Failures reject with the host's error text. */
export interface HostBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  service(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): () => void;
}

declare global {
  interface Window {
    __VARNEL_HOST__?: HostBridge;
    __VARNEL_OS__?: HostOsFacts;
  }
}

export const DEEP_LINK_EVENT = "deep-link-opened";
/** Sent when the user or the system asks to close the window; the window stays until the UI destroys it. */
export const CLOSE_REQUESTED_EVENT = "close-requested";
export const HOST_UNAVAILABLE = "the Varnel host is not available";

function bridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VARNEL_HOST__;
}

/** Sends a host command; resolves with its answer or rejects with the host's error value. */
export async function invokeHost<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = bridge();
  if (!host) throw HOST_UNAVAILABLE;
  return (await host.invoke(command, args)) as T;
}

/** Registers a handler for a host event; resolves with the function that removes it again. */
export async function listenHostEvent<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<() => void> {
  const host = bridge();
  if (!host) throw HOST_UNAVAILABLE;
  return host.listen(event, (e) => handler(e as HostEvent<T>));
}

function urlList(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const urls = value.filter((v): v is string => typeof v === "string");
  return urls.length > 0 ? urls : null;
}

/** The deep-link URLs the program holds now (the link that started it), or null when none. */
export async function getCurrentDeepLinks(): Promise<string[] | null> {
  const host = bridge();
  if (!host) throw HOST_UNAVAILABLE;
  return urlList(await host.service("deep_link.get_current", {}));
}

/** Calls the handler with the URL list of every `deep-link-opened` event. */
export async function onDeepLinkOpened(handler: (urls: string[]) => void): Promise<() => void> {
  return listenHostEvent<unknown>(DEEP_LINK_EVENT, (event) => {
    const urls = urlList(event.payload);
    if (urls) handler(urls);
  });
}

/** The host's answer when it has no command of that name. */
export function unknownCommandError(command: string): string {
  return `command ${command} not found`;
}

/**
 * Opens an address in the default browser through the host. Only where the host cannot take the
 * command at all (a plain browser without the host, or a host without the command) does the page
 * open a new window instead. When the host refuses the address, nothing opens: the addresses come
 * from servers, and one the host's checks turn down must not reach the web view either.
 */
export async function openExternal(url: string): Promise<void> {
  const host = bridge();
  if (host) {
    try {
      await host.invoke("open_external_url", { url });
      return;
    } catch (error) {
      if (error !== unknownCommandError("open_external_url")) {
        console.warn("[Varnel] the host did not open an address:", error);
        return;
      }
    }
  }
  try {
    window.open(url, "_blank");
  } catch {
    // Nothing more to try; openExternal never fails its caller.
  }
}

/** Destroys the program's window, which ends the program; for the UI's close handler. */
export async function destroyHostWindow(): Promise<void> {
  const host = bridge();
  if (!host) throw HOST_UNAVAILABLE;
  await host.service("window.destroy", {});
}

/** The OS facts record, or null outside the host. */
export function hostOsFacts(): HostOsFacts | null {
  return typeof window === "undefined" ? null : (window.__VARNEL_OS__ ?? null);
}
