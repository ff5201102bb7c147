import { describe, expect, it } from "vitest";
import type { AdminSettingsAnswer } from "../vendor/apiTypesAdmin";
import { EMPTY_FIELDS, planSave, RATE_LIMIT_MESSAGE, refill, REPO_FORMAT_MESSAGE } from "./settingsForm";

describe("settings save checks", () => {
  it.each([
    ["owner/repo", { update: { github_repo: "owner/repo" } }],
    ["  my.org-1/app_v2.desk-top ", { update: { github_repo: "my.org-1/app_v2.desk-top" } }],
    ["owner/repo/extra", { refused: REPO_FORMAT_MESSAGE }],
    ["owner/my repo", { refused: REPO_FORMAT_MESSAGE }],
    ["owner", { refused: REPO_FORMAT_MESSAGE }],
    ["/repo", { refused: REPO_FORMAT_MESSAGE }],
    ["", { refused: REPO_FORMAT_MESSAGE }],
  ])("repository %j", (text, plan) => {
    expect(planSave("repo", text)).toEqual(plan);
  });

  it.each([
    ["0", 0],
    ["100", 100],
    ["12 per hour", 12],
    [" 7", 7],
    ["3.9", 3],
    ["101", null],
    ["-1", null],
    ["", null],
    ["per hour", null],
  ])("rate limit %j reads as %s", (text, limit) => {
    expect(planSave("rateLimit", text)).toEqual(
      limit === null ? { refused: RATE_LIMIT_MESSAGE } : { update: { setup_hunter_rate_limit_per_hour: limit } },
    );
  });

  it.each([
    ["terms", "   \n ", { refused: "Terms content cannot be blank" }],
    ["terms", "  1. Be nice.\n", { update: { terms_content: "  1. Be nice.\n" } }],
    ["privacy", "", { refused: "Privacy content cannot be blank" }],
    ["privacy", " We keep little. ", { update: { privacy_content: " We keep little. " } }],
    ["whatsapp", "  https://wa.me/1555 ", { update: { whatsapp_url: "https://wa.me/1555" } }],
    ["whatsapp", "   ", { update: { whatsapp_url: "" } }],
    ["video", " https://youtu.be/abc ", { update: { dashboard_video_url: "https://youtu.be/abc" } }],
  ] as const)("%s %j", (field, text, plan) => {
    expect(planSave(field, text)).toEqual(plan);
  });
});

describe("refilling fields", () => {
  const answer: AdminSettingsAnswer = {
    settings: {
      whatsapp_url: "https://wa.me/1",
      dashboard_video_url: "https://youtu.be/x",
      github_repo: "a/b",
      setup_hunter_rate_limit_per_hour: 0,
    },
    documents: { terms: { content: "T", version: 2 }, privacy: { content: "P", version: 1 } },
    recent_audit: [],
  };

  it("takes only the named fields and keeps the rest as typed", () => {
    const typed = { ...EMPTY_FIELDS, whatsapp: "typed", video: "typed too", rateLimit: "5" };
    expect(refill(typed, answer, ["whatsapp", "rateLimit"])).toEqual({ ...typed, whatsapp: "https://wa.me/1", rateLimit: "0" });
  });
});
