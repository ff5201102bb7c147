// Tick-to-paint on the chart analysis screen with three indicators (two on the candles, one in a
// pane of its own) and twenty drawings: the application's own UI (built here with the stand-ins'
// addresses) in Chromium against the real Varnel server and broker simulator on free loopback
// ports. The seeded user, connected to the simulator's "alice", opens the screen on Boom 500 at
// one minute with that layout stored, then the page measures from the moment a candle update
// reaches its socket to the animation frame after the chart shows that close (as bench/ui does),
// for BENCH_CHARTS_SECONDS.
// usage: node bench.mjs <ui dir>   (VARNEL_BUILD_DIR names the build holding both stand-ins)
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { serveStatic, instrumentTickToPaint, pct } from "../common.mjs";

const [uiDirArg] = process.argv.slice(2);
if (!uiDirArg) throw new Error("usage: bench.mjs <ui dir>");
const uiDir = resolve(uiDirArg);
const SECONDS = Number(process.env.BENCH_CHARTS_SECONDS ?? 20);
const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
const GOAL_P99_MS = 50;
const INDICATORS = ["MA", "BOLL", "RSI"];
const DRAWINGS = 20;
const USER = { email: "user@varnel.local", password: "user-pass-1" };

const require = createRequire(join(uiDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);

const cleanups = [];
async function cleanup() {
  for (const c of cleanups.reverse()) await c().catch(() => {});
}

/** The UI's TypeScript helpers (stand-in launcher, host double, configuration), loaded through Vite. */
async function uiModules(vite) {
  const server = await vite.createServer({
    root: uiDir,
    configFile: false,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false },
  });
  cleanups.push(() => server.close());
  return {
    standins: await server.ssrLoadModule("/test/standins.ts"),
    hostDouble: await server.ssrLoadModule("/e2e/hostDouble.ts"),
    config: await server.ssrLoadModule("/config.ts"),
  };
}

/** The application's page, built like `npm run build` but with the local profile on these ports. */
async function buildUi(vite, outDir, serverPort, brokerPort) {
  const configFile = join(uiDir, "config.ts");
  const ports = {
    name: "bench-ports",
    enforce: "pre",
    transform(code, id) {
      if (id !== configFile) return null;
      const out = code
        .replace(/(LOCAL_SERVER_PORT = )\d+/, `$1${serverPort}`)
        .replace(/(LOCAL_BROKER_PORT = )\d+/, `$1${brokerPort}`);
      if (
        !out.includes(`LOCAL_SERVER_PORT = ${serverPort}`) ||
        !out.includes(`LOCAL_BROKER_PORT = ${brokerPort}`)
      ) {
        throw new Error(
          "config.ts no longer declares LOCAL_SERVER_PORT / LOCAL_BROKER_PORT",
        );
      }
      return out;
    },
  };
  await vite.build({
    configFile: join(uiDir, "vite.config.ts"),
    root: join(uiDir, "public"),
    logLevel: "warn",
    plugins: [ports],
    build: { outDir, emptyOutDir: true },
  });
  return outDir;
}


/** A loopback port free right now (the simulator has to be named to the server before it starts). */
function freePort() {
  return new Promise((ok, fail) => {
    const probe = createNetServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => ok(port));
    });
  });
}

async function call(url, init, what) {
  const res = await fetch(url, {
    ...init,
    signal: AbortSignal.timeout(15_000),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${what}: ${res.status} ${text}`);
  return JSON.parse(text);
}

const json = (body, token) => ({
  method: "POST",
  headers: {
    "content-type": "application/json",
    ...(token ? { authorization: `Bearer ${token}` } : {}),
  },
  body: JSON.stringify(body),
});
const form = (body) => ({
  method: "POST",
  headers: { "content-type": "application/x-www-form-urlencoded" },
  body: new URLSearchParams(body).toString(),
});

/** The seeded user signed in with the terms accepted, and a simulator token set for "alice". */
async function credentials(server, broker, clientId) {
  const { createHash, randomBytes } = await import("node:crypto");
  const session = await call(
    `${server.httpBase}/api/auth/login`,
    json(USER),
    "login",
  );
  const auth = { authorization: `Bearer ${session.token}` };
  const doc = await call(
    `${server.httpBase}/api/documents?key=terms`,
    { headers: auth },
    "terms",
  );
  await call(
    `${server.httpBase}/api/documents/accept`,
    json({ version: doc.version }, session.token),
    "accept terms",
  );
  const b64 = (bytes) => bytes.toString("base64url");
  const verifier = b64(randomBytes(32));
  const redirect = `${server.httpBase}/deriv-callback`;
  const approved = await call(
    `${broker.httpBase}/oauth2/auth/approve`,
    form({
      response_type: "code",
      client_id: clientId,
      redirect_uri: redirect,
      scope: "trade",
      state: b64(randomBytes(16)),
      code_challenge: b64(createHash("sha256").update(verifier).digest()),
      code_challenge_method: "S256",
      login: "alice",
      decision: "approve",
    }),
    "approve",
  );
  const code = new URL(approved.redirect_to).searchParams.get("code") ?? "";
  const tokens = await call(
    `${broker.httpBase}/oauth2/token`,
    form({
      grant_type: "authorization_code",
      client_id: clientId,
      code,
      redirect_uri: redirect,
      code_verifier: verifier,
    }),
    "token",
  );
  return { session, tokens };
}


function signInBeforeLoad({ token, user }) {
  localStorage.setItem("varnel_jwt", token);
  localStorage.setItem("varnel_user", JSON.stringify(user));
}


async function main() {
  const vite = await load("vite");
  const { standins, hostDouble, config } = await uiModules(vite);
  for (const bin of ["brokersim/varnel-brokersim", "server/varnel-server"]) {
    if (!existsSync(join(standins.buildDir, bin)))
      throw new Error(`${join(standins.buildDir, bin)} is not built`);
  }
  // The UI's relay address has the server's port in it; the simulator is told of it once both run,
  // so the server starts first (its broker address is fixed now, the simulator's port chosen below).
  const brokerPort = await freePort();
  // The page is served from its own origin, which the server has to accept.
  const dist = mkdtempSync(join(tmpdir(), "varnel-bench-charts-ui-"));
  cleanups.push(async () => rmSync(dist, { recursive: true, force: true }));
  const base = await serveStatic(dist, cleanups);
  const server = await standins.startServer(
    [
      ...[
        "--admin-password",
        "admin-pass-1",
        "--user-password",
        USER.password,
        "--demo-password",
        "demo-pass-1",
      ],
      ...["--cors-origin", base],
    ],
    0,
    { httpBase: `http://127.0.0.1:${brokerPort}` },
  );
  cleanups.push(() => server.stop());
  const clientId = config.CONFIG.derivClientId;
  const broker = await standins.startBrokerSim(
    [
      "--tick-ms",
      "250",
      "--seed",
      "7",
      "--oauth-client",
      `${clientId}=${server.httpBase}/deriv-callback`,
    ],
    brokerPort,
  );
  cleanups.push(() => broker.stop());

  await buildUi(vite, dist, server.port, broker.port);
  const { session, tokens } = await credentials(server, broker, clientId);

  const pw = await load("playwright-core");
  const chromium = pw.chromium ?? pw.default.chromium;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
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
  });
  cleanups.push(() => browser.close());
  const page = await browser.newPage({
    viewport: { width: 1280, height: 800 },
  });
  page.setDefaultTimeout(20_000);
  const store = {
    [`deriv_token_set:${session.user.id}`]: JSON.stringify(tokens),
    [`deriv_identity:${session.user.id}`]: config.CONFIG.derivClientId,
  };
  await page.addInitScript(hostDouble.hostDoubleInitScript({ store }));
  await page.addInitScript(signInBeforeLoad, {
    token: session.token,
    user: session.user,
  });
  await page.addInitScript(instrumentTickToPaint);
  await page.goto(base);
  try {
    await measure(page, session.user.id);
  } catch (err) {
    const text = await page
      .evaluate(() => document.body?.innerText ?? "")
      .catch(() => "");
    console.error(`the page shows:\n${text.slice(0, 1500)}`);
    throw err;
  }
}

/** Drawings around `price` on the chart of BOOM500 at one minute: lines, trendlines and channels. */
function drawingsAround(price, newestMs) {
  const out = [];
  for (let i = 0; i < DRAWINGS; i += 1) {
    const at = (back) => newestMs - back * 60_000;
    const offset = ((i % 10) - 5) * 0.8;
    const kind = i % 4;
    if (kind === 0) out.push({ id: `bench-${i}`, name: "horizontalStraightLine", points: [{ timestamp: at(5), value: price + offset }] });
    else if (kind === 1)
      out.push({ id: `bench-${i}`, name: "segment", points: [{ timestamp: at(90 - i), value: price + offset }, { timestamp: at(10), value: price - offset }] });
    else if (kind === 2)
      out.push({ id: `bench-${i}`, name: "rayLine", points: [{ timestamp: at(60 - i), value: price - offset }, { timestamp: at(20), value: price + offset / 2 }] });
    else
      out.push({
        id: `bench-${i}`,
        name: "priceChannelLine",
        points: [{ timestamp: at(80 - i), value: price + offset }, { timestamp: at(30), value: price + offset + 1 }, { timestamp: at(50), value: price + offset - 2 }],
      });
  }
  return out;
}

async function openCharts(page) {
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Charts", exact: true }).click();
  await page.waitForSelector("[data-testid='analysis-chart'][data-loading='false'][data-last-close]", { timeout: 30_000 });
}

async function measure(page, userId) {
  await openCharts(page);
  const { price, newest } = await page.evaluate(() => {
    const frame = document.querySelector("[data-testid='analysis-chart']");
    return { price: Number(frame.dataset.lastClose), newest: Date.now() - (Date.now() % 60_000) };
  });
  // The layout under test, stored as the page stores it, then the screen opened afresh.
  await page.evaluate(
    ({ userId, drawings, indicators }) => {
      localStorage.setItem(`varnel_chart_drawings:${userId}`, JSON.stringify({ "BOOM500:1m": drawings }));
      localStorage.setItem(`varnel_chart_indicators:${userId}`, JSON.stringify(indicators));
    },
    { userId, drawings: drawingsAround(price, newest), indicators: INDICATORS },
  );
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Dashboard", exact: true }).click();
  await openCharts(page);
  await page.waitForFunction(
    ({ drawings, indicators }) => {
      const frame = document.querySelector("[data-testid='analysis-chart']");
      return frame?.dataset.drawings === String(drawings) && frame?.dataset.indicators === indicators;
    },
    { drawings: DRAWINGS, indicators: INDICATORS.join(" ") },
    { timeout: 20_000 },
  );

  await page.evaluate(() => (window.__bench.samples.length = 0));
  await page.waitForTimeout(SECONDS * 1000);
  const samples = (await page.evaluate(() => window.__bench.samples.slice())).sort((a, b) => a - b);
  if (samples.length === 0) throw new Error("no candle update reached the chart screen");
  const p99 = pct(samples, 99);
  console.log(
    `charts screen tick-to-paint, ${INDICATORS.length} indicators and ${DRAWINGS} drawings (${samples.length} updates over ${SECONDS} s): ` +
      `p50 ${pct(samples, 50).toFixed(1)} ms, p95 ${pct(samples, 95).toFixed(1)} ms, p99 ${p99.toFixed(1)} ms, ` +
      `max ${samples[samples.length - 1].toFixed(1)} ms (goal: p99 < ${GOAL_P99_MS} ms)`,
  );
  if (p99 >= GOAL_P99_MS) process.exitCode = 1;
}

// Bounded: a run that hangs stops itself.
const watchdog = setTimeout(
  () => {
    console.error("charts bench: gave up after 5 minutes");
    void cleanup().finally(() => process.exit(2));
  },
  300_000 + SECONDS * 1000,
);
try {
  await main();
} finally {
  clearTimeout(watchdog);
  await cleanup();
}
