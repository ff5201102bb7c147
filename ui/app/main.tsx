// Entry module: bundled fonts and icons, then the component tree mounted into #root.

import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/space-grotesk/500.css";
import "@fontsource/space-grotesk/700.css";
import "@tabler/icons-webfont/dist/tabler-icons.min.css";
import { createRoot } from "react-dom/client";
import { App } from "./App";

const root = document.getElementById("root");
if (root !== null) createRoot(root).render(<App />);

// A close request from the host reaches the UI first: it says goodbye to the Varnel server, then
// destroys the window. The module loads on its own; without a host there is nothing to register.
import("../vendor/goodbye")
  .then((goodbye) => goodbye.registerCloseHandler())
  .catch(() => {
    // Not fatal: the server ages out a silent device on its own.
  });
