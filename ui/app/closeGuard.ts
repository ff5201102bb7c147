// The window's close handler. The host sends "close-requested" for every close request (title-bar
// button, Alt+F4, a termination signal) and destroys the window itself if the page does not answer
// within its grace. With trades live or a bot running, the application asks the user first: the
// page tells the host it is asking ("window.hold_close"), which stops the grace, and the window
// goes only when the user chooses to close. A further close request while the question is up holds
// the window again; a page that no longer answers is still closed by the host after the grace.
import { CLOSE_REQUESTED_EVENT, HOST_UNAVAILABLE, listenHostEvent } from "../platform/host";
import { closeWindow, resumeBeats } from "../vendor/goodbye";
import { askBeforeClosing } from "./closeQuestion";

/** Tells the host that the page is asking the user, so that it keeps the window meanwhile. */
export async function holdHostClose(): Promise<void> {
  const host = typeof window === "undefined" ? undefined : window.__VARNEL_HOST__;
  if (!host) throw HOST_UNAVAILABLE;
  await host.service("window.hold_close", {});
}

export interface CloseGuardDeps {
  listen: (event: string, handler: () => void) => Promise<() => void>;
  hold: () => Promise<void>;
  close: () => Promise<void>;
  ask: () => Promise<boolean> | null;
}

const realDeps: CloseGuardDeps = {
  listen: (event, handler) => listenHostEvent(event, handler),
  hold: holdHostClose,
  close: closeWindow,
  ask: askBeforeClosing,
};

/** Registers the close handler with the host; resolves with the function that removes it. */
export function registerGuardedClose(deps: CloseGuardDeps = realDeps): Promise<() => void> {
  let closing = false;
  let asking = false;

  const hold = () =>
    deps.hold().catch((error: unknown) => {
      // An older host without the hold closes the window after its grace anyway.
      console.error("[Varnel] could not keep the window open while asking:", error);
    });

  const close = () => {
    closing = true;
    deps.close().catch((error: unknown) => {
      closing = false;
      resumeBeats();
      console.error("[Varnel] closing the window failed:", error);
    });
  };

  return deps.listen(CLOSE_REQUESTED_EVENT, () => {
    if (closing) return;
    if (asking) {
      void hold();
      return;
    }
    const answer = deps.ask();
    if (answer === null) {
      close();
      return;
    }
    asking = true;
    void hold();
    answer.then(
      (yes) => {
        asking = false;
        if (yes) close();
      },
      (error: unknown) => {
        // A question that broke must not keep the program from closing.
        asking = false;
        console.error("[Varnel] the close question failed:", error);
        close();
      },
    );
  });
}
