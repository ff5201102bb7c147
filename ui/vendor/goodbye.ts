// The presence goodbye when the program closes. The host sends "close-requested" for every close
// request (title-bar button, Alt+F4, a termination signal) and keeps the window; this handler tells
// the Varnel server that the device leaves, then asks the host to destroy the window. A reload is
// no departure, so nothing is sent when the page merely unloads. In a plain browser there is no
// close event: the server ages out a device that stops beating.
import { CLOSE_REQUESTED_EVENT, destroyHostWindow, listenHostEvent } from "../platform/host";
import { getDeviceId } from "./device";
import { getJwt } from "./jwt";
import { serverApi } from "./serverApi";

/**
 * How long the window waits for the goodbye's answer before it goes. The request is sent with
 * keepalive and may finish later, but the program ends with its window, so it is given this
 * moment; the host closes a page that takes longer than 3 s on its own.
 */
export const GOODBYE_WAIT_MS = 1000;

// A beat that reaches the server after the goodbye would count the departed device as online
// again until it ages out, so once the goodbye starts no beat is sent and one still travelling
// is waited for (within the same bounded wait) before the goodbye goes.
let leaving = false;
let beatInFlight: Promise<void> | null = null;

/** Sends a presence beat unless the program is closing; the goodbye waits for it. */
export function sendBeat(beat: () => Promise<unknown>): void {
  if (leaving) return;
  const request = beat().then(
    () => undefined,
    () => undefined,
  );
  beatInFlight = request;
  void request.then(() => {
    if (beatInFlight === request) beatInFlight = null;
  });
}

/** Sends the goodbye if someone is signed in; settles once answered, failed or waited for. */
export async function sendGoodbye(waitMs: number = GOODBYE_WAIT_MS): Promise<void> {
  leaving = true;
  if (getJwt() === null) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let waitedOut = false;
  const waited = new Promise<void>((resolve) => {
    timer = setTimeout(() => {
      waitedOut = true;
      resolve();
    }, waitMs);
  });
  const goodbye = async () => {
    if (beatInFlight !== null) await beatInFlight;
    if (waitedOut) return;
    let request: Promise<unknown>;
    try {
      request = serverApi.presenceBye(getDeviceId());
    } catch {
      return; // storage or crypto unavailable: nothing to send
    }
    await request.then(
      () => undefined,
      () => undefined,
    );
  };
  await Promise.race([goodbye(), waited]);
  clearTimeout(timer);
}

/** Lets beats go again (a close that failed, and tests). */
export function resumeBeats(): void {
  leaving = false;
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
      resumeBeats();
      console.error("[Varnel] closing the window failed:", error);
    });
  });
}
