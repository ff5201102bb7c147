import { afterEach, describe, expect, it, vi } from "vitest";
import { playSound } from "./sound";

describe("playSound", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    ["send", "./sounds/send.wav"],
    ["receive", "./sounds/receive.wav"],
  ] as const)("plays %s from %s at half volume", (name, url) => {
    const played: Array<{ url: string; volume: number }> = [];
    vi.stubGlobal(
      "Audio",
      class {
        volume = 1;
        constructor(readonly url: string) {}
        play() {
          played.push({ url: this.url, volume: this.volume });
          return Promise.resolve();
        }
      },
    );
    playSound(name);
    expect(played).toEqual([{ url, volume: 0.5 }]);
  });

  it("ignores playback that is refused", async () => {
    vi.stubGlobal(
      "Audio",
      class {
        volume = 1;
        play() {
          return Promise.reject(new Error("NotAllowedError"));
        }
      },
    );
    expect(() => playSound("send")).not.toThrow();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});
