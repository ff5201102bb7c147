import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { woff2OnlyFonts } from "./woff2Fonts.ts";

const uiRoot = fileURLToPath(new URL(".", import.meta.url));

// The page and stylesheet live in public/; files under public/assets/ are served verbatim
// (sounds), everything else is bundled from the source folders beside it. Fonts ship as woff2 only.
// VARNEL_PROFILE picks the build-time configuration: "local" (default: the loopback stand-ins)
// or "production".
const profile = process.env.VARNEL_PROFILE === "production" ? "production" : "local";

export default defineConfig({
  root: "public",
  define: { __VARNEL_PROFILE__: JSON.stringify(profile) },
  publicDir: "assets",
  base: "./",
  plugins: [woff2OnlyFonts(), react()],
  server: { port: 1420, strictPort: true, fs: { allow: [uiRoot] } },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
  },
});
