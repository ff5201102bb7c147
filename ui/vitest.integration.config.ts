import { defineConfig } from "vitest/config";

// Integration tests run in Node against the real broker simulator and Varnel server, each test file
// starting its own instance on a free port (see test/standins.ts).
export default defineConfig({
  define: { __VARNEL_PROFILE__: JSON.stringify("local") },
  test: {
    root: ".",
    environment: "node",
    globals: true,
    include: ["**/*.integration.test.ts"],
    exclude: ["node_modules/**"],
    testTimeout: 60_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
