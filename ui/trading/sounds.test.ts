import { describe, expect, it, vi } from "vitest";
import { createTradeSounds, type Clip, type SoundEnvironment, type ToneContext } from "./sounds";

interface GainNodeLog {
  ramp: Array<[string, number, number]>;
  output: string;
}

interface OscillatorLog {
  type: string;
  frequency: number;
  output: GainNodeLog | null;
  start: number | null;
  stop: number | null;
}

/** A Web Audio context that records what each node was asked to do, at a fixed current time. */
function fakeContext(currentTime = 10) {
  const oscillators: OscillatorLog[] = [];
  const destination = { name: "destination" };
  const context = {
    currentTime,
    destination,
    createGain() {
      const node: GainNodeLog = { ramp: [], output: "" };
      return {
        node,
        gain: {
          setValueAtTime: (value: number, time: number) => void node.ramp.push(["set", value, time]),
          exponentialRampToValueAtTime: (value: number, time: number) => void node.ramp.push(["ramp", value, time]),
        },
        connect(target: unknown) {
          node.output = target === destination ? "destination" : "elsewhere";
        },
      };
    },
    createOscillator() {
      const log: OscillatorLog = { type: "", frequency: 0, output: null, start: null, stop: null };
      oscillators.push(log);
      return {
        set type(value: string) {
          log.type = value;
        },
        frequency: {
          set value(hz: number) {
            log.frequency = hz;
          },
        },
        connect(target: { node: GainNodeLog }) {
          log.output = target.node;
        },
        start: (time: number) => void (log.start = time),
        stop: (time: number) => void (log.stop = time),
      };
    },
  };
  // One row per tone: the oscillator, the gain stage it feeds and where that stage goes.
  const tones = () =>
    oscillators.map((o) => ({
      type: o.type,
      frequency: o.frequency,
      connectedTo: o.output?.output ?? "nothing",
      gain: o.output?.ramp ?? [],
      start: o.start,
      stop: o.stop,
    }));
  return { context: context as unknown as ToneContext, tones };
}

function environment(overrides: Partial<SoundEnvironment> = {}): SoundEnvironment {
  return {
    createContext: () => fakeContext().context,
    createClip: () => ({ volume: 1, play: () => Promise.resolve() }),
    ...overrides,
  };
}

describe("trade sounds", () => {
  it("plays the placement chime as four rising tones on the one context", () => {
    const { context, tones } = fakeContext(10);
    const createContext = vi.fn(() => context);
    const sounds = createTradeSounds(environment({ createContext }));

    sounds.playPlacementChime();

    const rows = tones();
    const at = (x: number) => expect.closeTo(x, 9) as unknown as number;
    expect(rows).toEqual([
      {
        type: "sine",
        frequency: 523,
        connectedTo: "destination",
        gain: [
          ["set", 0.18, at(10)],
          ["ramp", 0.001, at(10.06)],
        ],
        start: at(10),
        stop: at(10.08),
      },
      {
        type: "sine",
        frequency: 659,
        connectedTo: "destination",
        gain: [
          ["set", 0.18, at(10.06)],
          ["ramp", 0.001, at(10.12)],
        ],
        start: at(10.06),
        stop: at(10.14),
      },
      {
        type: "sine",
        frequency: 784,
        connectedTo: "destination",
        gain: [
          ["set", 0.18, at(10.12)],
          ["ramp", 0.001, at(10.18)],
        ],
        start: at(10.12),
        stop: at(10.2),
      },
      {
        type: "sine",
        frequency: 1047,
        connectedTo: "destination",
        gain: [
          ["set", 0.14, at(10.18)],
          ["ramp", 0.001, at(10.58)],
        ],
        start: at(10.18),
        stop: at(10.6),
      },
    ]);
    sounds.playPlacementChime();
    expect(createContext).toHaveBeenCalledTimes(1);
    expect(tones()).toHaveLength(8);
  });

  it("gives a tone its defaults: 0.13 s, gain 0.15, sine", () => {
    const { context, tones } = fakeContext(2);
    createTradeSounds(environment({ createContext: () => context })).playTone(440, 0.5);
    expect(tones()[0]).toMatchObject({
      type: "sine",
      frequency: 440,
      gain: [
        ["set", 0.15, 2.5],
        ["ramp", 0.001, 2.63],
      ],
      start: 2.5,
    });
    expect(tones()[0]?.stop).toBeCloseTo(2.65, 9);
  });

  it.each<[string, Partial<SoundEnvironment>]>([
    [
      "Web Audio is missing",
      {
        createContext: () => {
          throw new Error("Web Audio unavailable");
        },
      },
    ],
    [
      "the context refuses a tone",
      {
        createContext: () =>
          ({
            currentTime: 0,
            createOscillator: () => {
              throw new Error("closed");
            },
          }) as unknown as ToneContext,
      },
    ],
  ])("stays silent when %s", (_case, overrides) => {
    const sounds = createTradeSounds(environment(overrides));
    expect(() => sounds.playPlacementChime()).not.toThrow();
    expect(() => sounds.playTone(440, 0)).not.toThrow();
  });

  it("plays the close clip at volume 0.85", () => {
    const clips: Array<Clip & { url: string }> = [];
    const sounds = createTradeSounds(
      environment({
        createClip: (url) => {
          const clip = { url, volume: 1, play: vi.fn(() => Promise.resolve()) };
          clips.push(clip);
          return clip;
        },
      }),
    );
    sounds.playCloseSound();
    expect(clips).toHaveLength(1);
    expect(clips[0]).toMatchObject({ url: "./sounds/close.mp3", volume: 0.85 });
    expect(clips[0]?.play).toHaveBeenCalledTimes(1);
  });

  it.each<[string, SoundEnvironment["createClip"]]>([
    ["playback is refused", () => ({ volume: 1, play: () => Promise.reject(new Error("NotAllowedError")) })],
    [
      "playback throws",
      () => ({
        volume: 1,
        play: () => {
          throw new Error("no device");
        },
      }),
    ],
    [
      "no audio element can be made",
      () => {
        throw new Error("Audio unavailable");
      },
    ],
  ])("ignores a close clip failure: %s", async (_case, createClip) => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      expect(() => createTradeSounds(environment({ createClip })).playCloseSound()).not.toThrow();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
