import { afterEach, describe, expect, it, vi } from "vitest";
import { hostDoubleInitScript, type HostDoubleOptions, type SavedFile } from "../e2e/hostDouble";
import type { HostBridge } from "./host";
import { safeFileName, saveTextFile } from "./saveFile";

// The desktop window's host is a plain stand-in here: only its answer to `save_file` matters.
function installHost(invoke: HostBridge["invoke"]): ReturnType<typeof vi.fn> {
  const spy = vi.fn(invoke);
  window.__VARNEL_HOST__ = { invoke: spy, service: vi.fn(), listen: vi.fn() };
  return spy;
}

type DoubleWindow = Window & { __VARNEL_HOST_DOUBLE__?: { savedFiles(): SavedFile[] } };

// The browser tests' stand-in for the host, which must answer save_file as the host does.
function installDouble(options: HostDoubleOptions): () => SavedFile[] {
  new Function(hostDoubleInitScript(options).content)();
  const handle = (window as DoubleWindow).__VARNEL_HOST_DOUBLE__;
  if (!handle) throw new Error("host double not installed");
  return () => handle.savedFiles();
}

afterEach(() => {
  delete window.__VARNEL_HOST__;
  delete window.__VARNEL_OS__;
  delete (window as DoubleWindow).__VARNEL_HOST_DOUBLE__;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("saveTextFile in the desktop window", () => {
  it("hands the cleaned name, the text and the type to the host's save_file", async () => {
    const invoke = installHost(async () => ({ path: "/home/u/Downloads/trades.csv" }));
    const text = "Zeit;Gewinn\r\n12:00;€ 1,50 ✓\n";
    await expect(saveTextFile("trades/2026:12.csv", text, "text/csv")).resolves.toEqual({
      saved: true,
      path: "/home/u/Downloads/trades.csv",
    });
    expect(invoke).toHaveBeenCalledWith("save_file", {
      suggested_name: "trades_2026_12.csv",
      content: text,
      mime_type: "text/csv",
    });
  });

  it.each([
    ["the user cancelled", null],
    ["an answer without a path", {}],
    ["a path that is not text", { path: 7 }],
  ])("is not saved when %s", async (_case, answer) => {
    installHost(async () => answer);
    await expect(saveTextFile("a.csv", "x", "text/csv")).resolves.toEqual({ saved: false });
  });

  it("rejects with the host's error text and downloads nothing", async () => {
    installHost(async () => Promise.reject("could not save /home/u/a.csv: No space left on device"));
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click");
    await expect(saveTextFile("a.csv", "x", "text/csv")).rejects.toBe("could not save /home/u/a.csv: No space left on device");
    expect(click).not.toHaveBeenCalled();
  });
});

describe("saveTextFile against the browser tests' host double", () => {
  it.each([
    ["save", { saved: true, path: "/home/user/Downloads/trades.csv" }, 1],
    ["cancel", { saved: false }, 0],
  ] as const)("answers a %s like the host", async (saveFile, outcome, count) => {
    const saved = installDouble({ saveFile });
    await expect(saveTextFile("trades.csv", "a,b\n", "text/csv")).resolves.toEqual(outcome);
    expect(saved()).toEqual(
      count
        ? [{ path: "/home/user/Downloads/trades.csv", suggested_name: "trades.csv", content: "a,b\n", mime_type: "text/csv" }]
        : [],
    );
  });

  it("rejects a failed write with a text", async () => {
    installDouble({ saveFile: "fail" });
    await expect(saveTextFile("trades.csv", "x", "text/csv")).rejects.toBe(
      "could not save /home/user/Downloads/trades.csv: Permission denied",
    );
  });
});

describe("saveTextFile in a browser", () => {
  it("downloads the text through a hidden link with the cleaned name and frees the address", async () => {
    vi.useFakeTimers();
    const blobs: Blob[] = [];
    const create = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return "blob:varnel/1";
    });
    const revoke = vi.fn();
    // jsdom has no object addresses; a stand-in class takes their place for this test.
    vi.stubGlobal(
      "URL",
      class extends URL {
        static override createObjectURL = create;
        static override revokeObjectURL = revoke;
      },
    );
    const clicked: { name: string; href: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ name: this.download, href: this.href, attached: document.body.contains(this) });
    });

    await expect(saveTextFile("../history?.csv", "a,ü\n", "text/csv")).resolves.toEqual({ saved: true, path: null });

    expect(clicked).toEqual([{ name: "_history_.csv", href: "blob:varnel/1", attached: true }]);
    expect(blobs[0]?.type).toBe("text/csv;charset=utf-8");
    expect(await blobs[0]?.text()).toBe("a,ü\n");
    expect(document.querySelectorAll("a").length).toBe(0);
    expect(revoke).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(revoke).toHaveBeenCalledWith("blob:varnel/1");
  });
});

// Half of a character outside the basic plane: the host cannot read such a text.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("safeFileName", () => {
  const emoji = "\u{1F600}";
  it.each([
    ["a plain name", "trade-history-2026-12-16.csv", "trade-history-2026-12-16.csv"],
    ["letters beyond ASCII", "Gewinne ü€ ✓.csv", "Gewinne ü€ ✓.csv"],
    ["folders", "../../etc/passwd", "_.._etc_passwd"],
    ["a Windows path", "C:\\Users\\me\\a.csv", "C__Users_me_a.csv"],
    ["characters Windows refuses", 'a*b?c"d<e>f|g.csv', "a_b_c_d_e_f_g.csv"],
    ["control characters", "a\tb\nc\u0000d\u007f.csv", "a_b_c_d_.csv"],
    ["invisible C1 controls", "c1\u0085\u009b.csv", "c1.csv"],
    ["text-direction marks that disguise the type", "invoice\u202Evsc.exe", "invoicevsc.exe"],
    ["leading and trailing dots and spaces", " . .hidden.csv. . ", "hidden.csv"],
    ["nothing usable", " ..  ", "export.txt"],
    ["a reserved device name", "CON.csv", "_CON.csv"],
    ["a reserved name without type", "lpt1", "_lpt1"],
    ["a name that only starts like a device", "console.csv", "console.csv"],
    ["a long name, keeping its type", `${"a".repeat(200)}.csv`, `${"a".repeat(116)}.csv`],
    ["a long name cut before a dot", `${"a".repeat(119)}. b.csv`, `${"a".repeat(116)}.csv`],
    ["a long name cut after a dot", `${"a".repeat(119)}.${"b".repeat(30)}`, "a".repeat(119)],
    ["a long name of characters outside the basic plane", `x${emoji.repeat(200)}.csv`, `x${emoji.repeat(115)}.csv`],
  ])("%s", (_case, name, expected) => {
    const cleaned = safeFileName(name);
    expect(cleaned).toBe(expected);
    expect(cleaned).not.toMatch(LONE_SURROGATE);
    expect(Array.from(cleaned).length).toBeLessThanOrEqual(120);
  });

  it("uses the caller's fallback", () => {
    expect(safeFileName("", "history.csv")).toBe("history.csv");
  });
});
