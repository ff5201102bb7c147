import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { CONFIG } from "../config";

// The page's Content-Security-Policy (ui/public/index.html) against what the UI connects to: the
// policy's own script is run on the page's head, as the browser runs it.

const page = readFileSync(join(__dirname, "..", "public", "index.html"), "utf8");

/** The policy the page's head sets, or null; `devServer` adds what Vite's development server injects. */
function policyOfPage({ devServer = false } = {}): string | null {
  const head = page.slice(page.indexOf("<head>") + "<head>".length, page.indexOf("</head>"));
  document.head.innerHTML = (devServer ? '<script type="module" src="/@vite/client"></script>' : "") + head;
  for (const id of ["theme-boot", "content-policy"]) new Function(document.getElementById(id)?.textContent ?? "")();
  return document.head.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content") ?? null;
}

function directives(policy: string): Map<string, string[]> {
  return new Map(
    policy.split(";").map((d) => {
      const [name = "", ...sources] = d.trim().split(/\s+/);
      return [name, sources];
    }),
  );
}

const origin = (url: string) => new URL(url).origin;

afterEach(() => {
  document.head.innerHTML = "";
});

describe("the page's content security policy", () => {
  it("takes scripts, styles, fonts and sounds from the app's own origin only", () => {
    const policy = directives(policyOfPage() ?? "");
    for (const name of ["default-src", "script-src", "style-src", "font-src", "media-src", "base-uri"])
      expect(policy.get(name), name).toEqual(["'self'"]);
    for (const name of ["object-src", "frame-src", "form-action"]) expect(policy.get(name), name).toEqual(["'none'"]);
  });

  it("connects to the configured server and broker, and to those of the production profile only", () => {
    const connect =
      policyOfPage()
        ?.match(/connect-src ([^;]*)/)?.[1]
        ?.split(" ") ?? [];
    const local = [CONFIG.serverApiBase, CONFIG.derivRestBase, CONFIG.derivPublicWsUrl, CONFIG.derivOAuthTokenUrl].map(origin);
    const production = ["https://api.varnel.app", "https://api.derivws.com", "wss://api.derivws.com", "https://auth.deriv.com"];
    expect(new Set(connect)).toEqual(new Set([...local, ...production]));
  });

  it("shows review photos from the server and thumbnails from YouTube's image host", () => {
    const images =
      policyOfPage()
        ?.match(/img-src ([^;]*)/)?.[1]
        ?.split(" ") ?? [];
    expect(images).toEqual(
      expect.arrayContaining(["'self'", "data:", "blob:", origin(CONFIG.serverApiBase), CONFIG.youtube.imageOrigin]),
    );
  });

  it("comes after the page's only inline code, and leaves Vite's development server alone", () => {
    policyOfPage();
    const order = [...document.head.children].map((e) => e.id || e.getAttribute("http-equiv") || e.tagName);
    expect(order.indexOf("Content-Security-Policy")).toBeGreaterThan(order.indexOf("boot-style"));
    expect(order.indexOf("Content-Security-Policy")).toBeGreaterThan(order.indexOf("theme-boot"));
    // The theme script, the boot style and the policy's own script are the page's only inline code.
    expect([...document.querySelectorAll("head script:not([src])")].map((e) => e.id)).toEqual(["theme-boot", "content-policy"]);
    expect(page).not.toMatch(/<[^>]+\sstyle="/);
    expect(policyOfPage({ devServer: true })).toBeNull();
  });
});
