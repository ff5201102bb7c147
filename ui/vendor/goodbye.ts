// The presence goodbye when the window goes away: sent once, without waiting for the answer.
import { getDeviceId } from "./device";
import { getJwt } from "./jwt";
import { serverApi } from "./serverApi";

/** Sends the goodbye if someone is signed in; failures are of no interest to a closing window. */
export function sendGoodbye(): void {
  if (getJwt() === null) return;
  try {
    void serverApi.presenceBye(getDeviceId()).catch(() => {});
  } catch {
    // Storage or crypto unavailable while the page is torn down.
  }
}

/**
 * Sends the goodbye when the page is hidden for good or about to unload; both events fire on a
 * normal close, so only the first one sends. Returns the function that removes the handlers.
 */
export function registerGoodbye(target: Window = window): () => void {
  let sent = false;
  const onLeave = () => {
    if (sent) return;
    sent = true;
    sendGoodbye();
  };
  // A page restored from the back-forward cache is alive again.
  const onShow = () => {
    sent = false;
  };
  target.addEventListener("beforeunload", onLeave);
  target.addEventListener("pagehide", onLeave);
  target.addEventListener("pageshow", onShow);
  return () => {
    target.removeEventListener("beforeunload", onLeave);
    target.removeEventListener("pagehide", onLeave);
    target.removeEventListener("pageshow", onShow);
  };
}
