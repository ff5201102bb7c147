import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../vendor/apiError";
import { completeFromCallback } from "./deepLinkLogin";
import { onLoginProgress, type LoginProgress } from "./loginProgress";
import { clearPendingLogin, setPendingLogin } from "./pendingLogin";

const STATE = "S".repeat(22);

function run(url: string, adopt: (url: string) => Promise<unknown>) {
  const toast = vi.fn(() => 1);
  const progress: LoginProgress[] = [];
  const off = onLoginProgress((p) => progress.push(p));
  const done = completeFromCallback(url, { adopt: vi.fn(adopt), toast, userName: "Dana" }).finally(off);
  return { done, toast, progress };
}

afterEach(() => clearPendingLogin());

describe("completeFromCallback", () => {
  it.each([
    ["no pending login", null, `varnel://deriv-callback?code=c&state=${STATE}`],
    ["an expired login", -1, `varnel://deriv-callback?code=c&state=${STATE}`],
    ["another state", 60_000, "varnel://deriv-callback?error=x&error_description=Call+0800+now&state=other"],
    ["no state", 60_000, "varnel://deriv-callback?error=x&error_description=Call+0800+now"],
  ])("drops a link with %s without a word", async (_name, expiresIn, url) => {
    if (expiresIn !== null) setPendingLogin({ code_verifier: "v", state: STATE, expiresAt: Date.now() + expiresIn });
    const adopt = vi.fn(async () => ({}));
    const { done, toast, progress } = run(url, adopt);
    await done;
    expect(adopt).not.toHaveBeenCalled();
    expect(toast).not.toHaveBeenCalled();
    expect(progress).toEqual([]);
  });

  it.each([
    ["success", async () => ({}), [{ phase: "completing" }, { phase: "done" }], ["Signed in as Dana", "good"]],
    [
      "a refused link",
      () =>
        Promise.reject(
          new ApiError("This Deriv account is already linked to another Varnel account", "deriv_already_bound", 409),
        ),
      [{ phase: "completing" }, { phase: "failed", message: "This Deriv account is already linked to another Varnel account" }],
      ["This Deriv account is already linked to another Varnel account", "bad"],
    ],
    [
      "a failure without a message",
      () => Promise.reject("boom"),
      [{ phase: "completing" }, { phase: "failed", message: "Deriv sign-in failed. Please try again." }],
      ["Deriv sign-in failed. Please try again.", "bad"],
    ],
  ])("reports %s to the card and in a toast", async (_name, adopt, expectedProgress, expectedToast) => {
    setPendingLogin({ code_verifier: "v", state: STATE, expiresAt: Date.now() + 60_000 });
    const { done, toast, progress } = run(`varnel://deriv-callback?code=c&state=${STATE}`, adopt);
    await done;
    expect(progress).toEqual(expectedProgress);
    expect(toast.mock.calls).toEqual([expectedToast]);
  });
});
