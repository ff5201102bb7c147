import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Unit tests: jsdom, no servers. Tests that need the real stand-ins are named *.integration.test.ts
// and run under vitest.integration.config.ts.
export default defineConfig({
  plugins: [react()],
  define: { __VARNEL_PROFILE__: JSON.stringify("local") },
  test: {
    root: ".",
    environment: "jsdom",
    globals: true,
    setupFiles: ["./test/setup.ts"],
    include: [
      "{app,platform,shell,broker,market,charts,dashboard,trade,trading,positions,vendor,console,bots,support,reviews,signals,settings}/**/*.test.{ts,tsx}",
      "config.test.ts",
      "woff2Fonts.test.ts",
    ],
    exclude: ["**/*.integration.test.ts", "node_modules/**", "e2e/**"],
  },
});
