// The settings page's diagnostics read against the real Varnel server: the test e-mail goes through
// a mail relay on loopback that accepts or refuses it, and the webhook registration of a server
// without bot tokens.
import { createServer, type Server, type Socket } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type StandIn } from "../test/standins";
import { ensureLocalStorage } from "../vendor/apiMemoryStorage";
import { serverApi, setApiBase, setJwt } from "../vendor/serverApi";
import { emailOutcome, webhookOutcome } from "./diagnostics";

ensureLocalStorage();

const ADMIN_PASSWORD = "Seed#Admin123";

/** A mail relay that answers each command in turn; `refuseRecipient` turns the recipient down. */
class LoopbackRelay {
  readonly received: string[] = [];
  refuseRecipient = false;
  private readonly server: Server = createServer((socket) => this.talk(socket));

  listen(): Promise<number> {
    return new Promise((resolve) =>
      this.server.listen(0, "127.0.0.1", () => {
        const address = this.server.address();
        resolve(typeof address === "object" && address !== null ? address.port : 0);
      }),
    );
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  private talk(socket: Socket): void {
    let buffer = "";
    let inData = false;
    socket.write("220 relay.test ready\r\n");
    socket.on("data", (chunk: Buffer) => {
      buffer += chunk.toString("utf8");
      for (let end = buffer.indexOf("\r\n"); end >= 0; end = buffer.indexOf("\r\n")) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (inData) {
          if (line === ".") {
            inData = false;
            socket.write("250 2.0.0 queued\r\n");
          }
          continue;
        }
        this.received.push(line);
        const verb = line.slice(0, 4).toUpperCase();
        if (verb === "RCPT" && this.refuseRecipient) socket.write("550 5.1.1 mailbox unavailable\r\n");
        else if (verb === "DATA") {
          inData = true;
          socket.write("354 go ahead\r\n");
        } else if (verb === "QUIT") socket.end("221 bye\r\n");
        else socket.write("250 ok\r\n");
      }
    });
  }
}

let server: StandIn;
const relay = new LoopbackRelay();
let relayPort = 0;

beforeAll(async () => {
  relayPort = await relay.listen();
  server = await startServer([
    "--admin-password",
    ADMIN_PASSWORD,
    "--smtp-host",
    "127.0.0.1",
    "--smtp-port",
    String(relayPort),
    "--smtp-from",
    "noreply@varnel.test",
  ]);
  setApiBase(`${server.httpBase}/api`);
  const auth = await serverApi.login("admin@varnel.local", ADMIN_PASSWORD);
  setJwt(auth?.token ?? null);
});

afterAll(async () => {
  setApiBase(null);
  setJwt(null);
  await server?.stop();
  await relay.close();
});

describe("test e-mail through a real relay", () => {
  it("reports a delivered message as sent, with the one attempt on the relay's port", async () => {
    relay.refuseRecipient = false;
    const answer = await serverApi.adminTestEmail("ops@example.com");
    expect(answer).not.toBeNull();
    if (answer === null) return;
    expect(emailOutcome(answer)).toEqual({ sent: true, text: "Sent successfully - check the inbox." });
    expect(answer.attempts).toEqual([{ port: relayPort, ok: true, error: null }]);
    expect(relay.received).toContain("RCPT TO:<ops@example.com>");
  });

  it("reports the relay's refusal as the failure, not as a success", async () => {
    relay.refuseRecipient = true;
    const answer = await serverApi.adminTestEmail("nobody@example.com");
    expect(answer).not.toBeNull();
    if (answer === null) return;
    const outcome = emailOutcome(answer);
    expect(outcome.sent).toBe(false);
    expect(outcome.text).toContain("mailbox unavailable");
    expect(answer.attempts).toHaveLength(1);
    expect(answer.attempts[0]).toMatchObject({ port: relayPort, ok: false });
  });
});

describe("telegram webhooks without bot tokens", () => {
  it("reads as not configured and skips Setup Hunter", async () => {
    const answer = await serverApi.adminTelegramRegisterWebhook();
    expect(answer).not.toBeNull();
    if (answer === null) return;
    expect(webhookOutcome(answer.support)).toBe("not-configured");
    expect(answer.setup_hunter).toBeUndefined();
  });
});
