// Entry module: bundled fonts and icons, then the component tree mounted into #root.

import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/space-grotesk/500.css";
import "@fontsource/space-grotesk/700.css";
import "@tabler/icons-webfont/dist/tabler-icons.min.css";
import { createRoot } from "react-dom/client";
import { whenIdle } from "../shell/lazyView";
import { App, Application } from "./App";

const root = document.getElementById("root");
if (root !== null) createRoot(root).render(<App />);
// Signing in is what comes next: fetch the application behind the gate once the first screen is up.
whenIdle(() => Application.preload());

// A close request from the host reaches the UI first: with trades live or a bot running it asks the
// user, then it says goodbye to the Varnel server and destroys the window. The module loads on its
// own; without a host there is nothing to register.
import("./closeGuard")
  .then((guard) => guard.registerGuardedClose())
  .catch(() => {
    // Not fatal: the server ages out a silent device on its own.
  });
