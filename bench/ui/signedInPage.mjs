// What the benchmarks of whole screens share: the application's own UI (built here with the
// stand-ins' addresses) in Chromium against the real Varnel server and broker simulator on free
// loopback ports, opened by the seeded user already signed in and connected to the simulator's
// "alice"; and a bounded run that stops everything it started.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  CHROMIUM,
  CHROMIUM_ARGS,
  instrumentTickToPaint,
  serveStatic,
  uiPackageLoader,
} from "./common.mjs";

const USER = { email: "user@varnel.local", password: "user-pass-1" };

/** The UI's TypeScript helpers (stand-in launcher, host double, configuration), loaded through Vite. */
async function uiModules(vite, uiDir, cleanups) {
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
    brokerSimAccount: await server.ssrLoadModule("/test/brokerSimAccount.ts"),
    hostDouble: await server.ssrLoadModule("/e2e/hostDouble.ts"),
    config: await server.ssrLoadModule("/config.ts"),
  };
}

/** The application's page, built like `npm run build` but with the local profile on these ports. */
async function buildUi(vite, uiDir, outDir, serverPort, brokerPort) {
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

/** The seeded user signed in with the terms accepted, and a simulator token set for "alice". */
async function credentials(server, broker, clientId, brokerSimAccount) {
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
  const tokens = await brokerSimAccount.simTokenSet(broker, {
    clientId,
    redirect: `${server.httpBase}/deriv-callback`,
  });
  return { session, tokens };
}

function signInBeforeLoad({ token, user }) {
  localStorage.setItem("varnel_jwt", token);
  localStorage.setItem("varnel_user", JSON.stringify(user));
}

/**
 * Starts both stand-ins, builds the UI for them and opens it in Chromium, signed in, with the
 * tick-to-paint probe in the page. Everything started goes on `cleanups`. Resolves to the page and
 * the user's session.
 */
export async function openSignedInPage(uiDir, name, cleanups) {
  const load = uiPackageLoader(uiDir);
  const vite = await load("vite");
  const { standins, brokerSimAccount, hostDouble, config } = await uiModules(
    vite,
    uiDir,
    cleanups,
  );
  for (const bin of ["brokersim/varnel-brokersim", "server/varnel-server"]) {
    if (!existsSync(join(standins.buildDir, bin)))
      throw new Error(`${join(standins.buildDir, bin)} is not built`);
  }
  // The UI's relay address has the server's port in it; the simulator is told of it once both run,
  // so the server starts first (its broker address is fixed now, the simulator's port chosen below).
  const brokerPort = await freePort();
  // The page is served from its own origin, which the server has to accept.
  const dist = mkdtempSync(join(tmpdir(), `varnel-bench-${name}-ui-`));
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

  await buildUi(vite, uiDir, dist, server.port, broker.port);
  const { session, tokens } = await credentials(
    server,
    broker,
    clientId,
    brokerSimAccount,
  );

  const pw = await load("playwright-core");
  const chromium = pw.chromium ?? pw.default.chromium;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: CHROMIUM_ARGS,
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
  return { page, session };
}

/** Runs `measure`; when it fails, prints what the page shows before passing the failure on. */
export async function showingPageOnFailure(page, measure) {
  try {
    await measure();
  } catch (err) {
    const text = await page
      .evaluate(() => document.body?.innerText ?? "")
      .catch(() => "");
    console.error(`the page shows:\n${text.slice(0, 1500)}`);
    throw err;
  }
}

/**
 * Runs `main` and then everything on `cleanups`, last started first. Bounded: a run that hangs
 * past five minutes plus `seconds` of measuring stops itself.
 */
export async function runBounded(name, seconds, cleanups, main) {
  const cleanup = async () => {
    for (const c of cleanups.reverse()) await c().catch(() => {});
  };
  const watchdog = setTimeout(
    () => {
      console.error(`${name} bench: gave up after 5 minutes`);
      void cleanup().finally(() => process.exit(2));
    },
    300_000 + seconds * 1000,
  );
  try {
    await main();
  } finally {
    clearTimeout(watchdog);
    await cleanup();
  }
}
