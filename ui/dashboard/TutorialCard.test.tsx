import { fireEvent, render, screen } from "@testing-library/react";
import type { PublicStats } from "../vendor/apiTypes";
import { DashboardFixture, fakeDeps } from "./testFixture";
import { TutorialCard } from "./TutorialCard";

function stats(dashboard_video_url: string): PublicStats {
  return { active_users: 1, total_users: 2, dashboard_video_url };
}

function renderCard(statsPublic: () => Promise<PublicStats | null>) {
  const deps = fakeDeps({ statsPublic: vi.fn(statsPublic) });
  render(
    <DashboardFixture deps={deps}>
      <TutorialCard />
    </DashboardFixture>,
  );
  return deps;
}

describe("tutorial card", () => {
  it("shows the thumbnail of the operator's video, and both buttons open its watch page", async () => {
    const deps = renderCard(async () => stats("https://youtu.be/dQw4w9WgXcQ"));
    const thumbnail = await screen.findByRole("img", { name: "Tutorial video thumbnail" });
    expect(thumbnail).toHaveAttribute("src", "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg");
    fireEvent.click(screen.getByRole("button", { name: "Watch tutorial on YouTube" }));
    fireEvent.click(screen.getByRole("button", { name: "Watch on YouTube" }));
    expect(deps.openExternal).toHaveBeenCalledTimes(2);
    expect(deps.openExternal).toHaveBeenCalledWith("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    expect(deps.statsPublic).toHaveBeenCalledTimes(1);
  });

  it("says it is loading while the request runs", () => {
    renderCard(() => new Promise(() => {}));
    expect(screen.getByText("Loading…")).toBeInTheDocument();
  });

  it.each([
    ["an empty address", async () => stats("")],
    ["a failed request", async () => Promise.reject(new Error("offline"))],
    ["a look-alike host", async () => stats("https://youtu.be.example.com/dQw4w9WgXcQ")],
    ["no answer body", async () => null],
  ])("with %s shows the placeholder and no watch button", async (_name, answer) => {
    renderCard(answer);
    expect(await screen.findByText("Tutorial video coming soon")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Watch on YouTube" })).toBeNull();
    expect(screen.queryByRole("img")).toBeNull();
  });
});
