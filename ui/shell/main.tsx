// Entry module: bundled fonts and icons, then the component tree mounted into #root.

import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/space-grotesk/500.css";
import "@fontsource/space-grotesk/700.css";
import "@tabler/icons-webfont/dist/tabler-icons.min.css";
import { createRoot } from "react-dom/client";
import { registerGoodbye } from "../vendor/goodbye";
import { App } from "./App";

const root = document.getElementById("root");
if (root !== null) createRoot(root).render(<App />);

// Tell the Varnel server this device leaves when the window goes away.
try {
  registerGoodbye();
} catch {
  // Not fatal: the server ages out a silent device on its own.
}
