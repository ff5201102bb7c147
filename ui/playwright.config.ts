import { defineConfig } from "@playwright/test";

// Browser tests: Debian's Chromium against the built UI (dist/, local profile) served by
// `vite preview`, with the real Varnel server and broker simulator started on the local
// profile's loopback ports by e2e/global-setup.ts.
export const PREVIEW_PORT = 4173;

export default defineConfig({
  testDir: "e2e",
  outputDir: "e2e/output/results",
  timeout: 60_000,
  expect: { timeout: 10_000 },
  fullyParallel: false,
  workers: 1,
  // One retry, reported as flaky in the list, so that a test beaten by a loaded machine once does not
  // hide the rest of a run; the kill tests never retry (kill.spec.ts), their findings are about money.
  retries: 1,
  reporter: [["list"]],
  globalSetup: "./e2e/global-setup.ts",
  use: {
    baseURL: `http://127.0.0.1:${PREVIEW_PORT}`,
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
  webServer: {
    command: `npx vite preview --port ${PREVIEW_PORT} --strictPort --host 127.0.0.1`,
    url: `http://127.0.0.1:${PREVIEW_PORT}/`,
    reuseExistingServer: false,
    timeout: 30_000,
  },
});
