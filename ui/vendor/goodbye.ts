// The presence goodbye when the program closes. The host sends "close-requested" for every close
// request (title-bar button, Alt+F4, a termination signal) and keeps the window; this handler tells
// the Varnel server that the device leaves, then asks the host to destroy the window. A reload is
// no departure, so nothing is sent when the page merely unloads. In a plain browser there is no
// close event: the server ages out a device that stops beating.
import { CLOSE_REQUESTED_EVENT, destroyHostWindow, listenHostEvent } from "../shell/host";
import { getDeviceId } from "./device";
import { getJwt } from "./jwt";
import { serverApi } from "./serverApi";

/**
 * How long the window waits for the goodbye's answer before it goes. The request is sent with
 * keepalive and may finish later, but the program ends with its window, so it is given this
 * moment; the host closes a page that takes longer than 3 s on its own.
 */
export const GOODBYE_WAIT_MS = 1000;

/** Sends the goodbye if someone is signed in; settles once answered, failed or waited for. */
export async function sendGoodbye(waitMs: number = GOODBYE_WAIT_MS): Promise<void> {
  if (getJwt() === null) return;
  let request: Promise<unknown>;
  try {
    request = serverApi.presenceBye(getDeviceId());
  } catch {
    return; // storage or crypto unavailable: nothing to send
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, waitMs);
  });
  await Promise.race([request.then(() => undefined, () => undefined), waited]);
  clearTimeout(timer);
}

/** The close handler: the goodbye, then the window goes, whatever became of the goodbye. */
export async function closeWindow(): Promise<void> {
  await sendGoodbye();
  await destroyHostWindow();
}

/** Registers the close handler with the host; resolves with the function that removes it. */
export async function registerCloseHandler(): Promise<() => void> {
  let closing = false;
  return listenHostEvent(CLOSE_REQUESTED_EVENT, () => {
    if (closing) return;
    closing = true;
    closeWindow().catch((error: unknown) => {
      closing = false;
      console.error("[Varnel] closing the window failed:", error);
    });
  });
}
