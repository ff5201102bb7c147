// Starts the real broker simulator or Varnel server for integration tests. Each binary is started
// with --port 0 and prints "<name> listening on 127.0.0.1:<port>" once it accepts connections.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "..", "..");
export const buildDir = process.env.VARNEL_BUILD_DIR ?? join(repoRoot, "build");

export interface StandIn {
  port: number;
  /** "http://127.0.0.1:<port>" */
  httpBase: string;
  /** "ws://127.0.0.1:<port>" */
  wsBase: string;
  dataDir: string;
  output: () => string;
  stop: () => Promise<void>;
}

async function start(binary: string, args: string[], name: string, port = 0): Promise<StandIn> {
  const dataDir = mkdtempSync(join(tmpdir(), `${name}-`));
  const child: ChildProcess = spawn(binary, ["--port", String(port), "--data", dataDir, ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  child.stderr?.on("data", (d: Buffer) => (out += d.toString()));
  const actualPort = await new Promise<number>((resolvePort, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} did not start:\n${out}`)), 15_000);
    child.stdout?.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (m?.[1]) {
        clearTimeout(timer);
        resolvePort(Number(m[1]));
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} exited with ${code}:\n${out}`));
    });
  });
  return {
    port: actualPort,
    httpBase: `http://127.0.0.1:${actualPort}`,
    wsBase: `ws://127.0.0.1:${actualPort}`,
    dataDir,
    output: () => out,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null || child.signalCode !== null) {
          rmSync(dataDir, { recursive: true, force: true });
          return done();
        }
        child.once("exit", () => {
          rmSync(dataDir, { recursive: true, force: true });
          done();
        });
        child.kill("SIGTERM");
      }),
  };
}

/** The broker simulator with its control API enabled. */
export function startBrokerSim(extra: string[] = [], port = 0): Promise<StandIn> {
  return start(join(buildDir, "brokersim", "varnel-brokersim"), ["--control", ...extra], "varnel-brokersim", port);
}

/**
 * The Varnel server with its loopback development endpoints (outbox) enabled. `broker` is the
 * simulator it asks to confirm broker links; without one it uses its default, the local profile's
 * fixed simulator port.
 */
export function startServer(extra: string[] = [], port = 0, broker?: StandIn): Promise<StandIn> {
  const brokerArgs = broker ? ["--broker-rest", broker.httpBase] : [];
  return start(join(buildDir, "server", "varnel-server"), ["--dev", ...brokerArgs, ...extra], "varnel-server", port);
}
