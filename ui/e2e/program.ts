// The program as the kill tests see it: a browser on a profile of its own (local storage lives in
// the profile, as the desktop host's web view keeps it), signed in once, crashed, and started again.
import { chromium, type APIRequestContext, type BrowserContext, type Page } from "@playwright/test";
import config from "../playwright.config";
import { CONFIG } from "../config";
import { COMMUNITY_PROMPT_KEY, SEED_USER, apiAcceptTerms, apiLogin, brokerTokenSet } from "./fixtures";
import { hostDoubleInitScript } from "./hostDouble";

export interface Program {
  context: BrowserContext;
  page: Page;
}

const launchOptions = config.use?.launchOptions ?? {};

export async function launch(profile: string): Promise<Program> {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: launchOptions.executablePath,
    args: launchOptions.args,
    headless: true,
    baseURL: config.use?.baseURL,
    viewport: config.use?.viewport ?? null,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page };
}

/** The page crashes its own process through the debugging protocol; memory is lost, storage stays. */
export async function crashPage(program: Program): Promise<void> {
  const cdp = await program.context.newCDPSession(program.page);
  const crashed = new Promise<void>((resolve) => program.page.once("crash", () => resolve()));
  // The crash never answers the call.
  void cdp.send("Page.crash").catch(() => {});
  await Promise.race([crashed, new Promise((resolve) => setTimeout(resolve, 5_000))]);
}

/** The first start's sign-in: the account session and the broker tokens, kept in local storage from then on. */
export async function firstStart(request: APIRequestContext, program: Program): Promise<void> {
  const session = await apiLogin(request, SEED_USER.email, SEED_USER.password);
  await apiAcceptTerms(request, session.token);
  const tokens = await brokerTokenSet(request);
  const store = {
    [`deriv_token_set:${session.user.id}`]: JSON.stringify(tokens),
    [`deriv_identity:${session.user.id}`]: CONFIG.derivClientId,
  };
  await program.page.addInitScript(
    ({ token, user, promptKey }) => {
      if (localStorage.getItem("varnel_jwt") !== null) return;
      localStorage.setItem("varnel_jwt", token);
      localStorage.setItem("varnel_user", JSON.stringify(user));
      localStorage.setItem(promptKey, "never");
    },
    { token: session.token, user: session.user, promptKey: COMMUNITY_PROMPT_KEY },
  );
  await program.page.addInitScript(hostDoubleInitScript({ storage: "local", store }));
}

/**
 * Makes every render of the page late by `ms`, as on a machine too busy to keep up: React's
 * scheduler posts its work through a MessageChannel, and those messages are held back. A state
 * that lasts less than that is then never rendered at all.
 */
async function lagRenders(page: Page, ms: number): Promise<void> {
  await page.addInitScript((delay) => {
    const Native = window.MessageChannel;
    window.MessageChannel = class {
      readonly port1: MessagePort;
      readonly port2: MessagePort;
      constructor() {
        const channel = new Native();
        const port = channel.port2;
        this.port1 = channel.port1;
        this.port2 = new Proxy(port, {
          get(target, name) {
            if (name === "postMessage") return (message: unknown) => setTimeout(() => port.postMessage(message), delay);
            const value: unknown = Reflect.get(target, name, target);
            return typeof value === "function" ? (value as (...args: unknown[]) => unknown).bind(target) : value;
          },
        });
      }
    } as unknown as typeof MessageChannel;
  }, ms);
}

/** The program started again on its profile; with `renderLagMs` its renders come that much late. */
export async function restart(profile: string, renderLagMs = 0): Promise<Program> {
  const program = await launch(profile);
  // A restarted program has its host again; the double finds its store in the profile.
  await program.page.addInitScript(hostDoubleInitScript({ storage: "local" }));
  if (renderLagMs > 0) await lagRenders(program.page, renderLagMs);
  return program;
}
