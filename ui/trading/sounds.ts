// Trade sounds: a rising chime synthesised when trades open, and a short clip when trades or sessions
// close. They play whatever the support sound setting says. A sound is never worth an error: with no
// audio device, no Web Audio, or playback refused, nothing is heard and nothing is thrown.

/** The parts of Web Audio a tone needs; tests pass a fake. */
export type ToneContext = Pick<AudioContext, "currentTime" | "destination" | "createOscillator" | "createGain">;

/** The part of an audio element a clip needs. */
export interface Clip {
  volume: number;
  play(): Promise<void> | undefined;
}

export interface SoundEnvironment {
  /** Makes the one audio context; may throw where Web Audio is missing. */
  createContext: () => ToneContext;
  /** Makes an audio element for a clip at `url`. */
  createClip: (url: string) => Clip;
}

export const CLOSE_SOUND_URL = "./sounds/close.mp3";
export const CLOSE_SOUND_VOLUME = 0.85;

/** The placement chime: a rising C-major arpeggio, frequency (Hz), start (s), duration (s), gain. */
export const PLACEMENT_CHIME: ReadonlyArray<readonly [number, number, number, number]> = [
  [523, 0, 0.06, 0.18],
  [659, 0.06, 0.06, 0.18],
  [784, 0.12, 0.06, 0.18],
  [1047, 0.18, 0.4, 0.14],
];

export interface TradeSounds {
  playTone(frequency: number, offset: number, duration?: number, gain?: number, waveform?: OscillatorType): void;
  playPlacementChime(): void;
  playCloseSound(): void;
}

export function createTradeSounds(environment: SoundEnvironment): TradeSounds {
  let context: ToneContext | null = null;

  // Made on first use and kept: browsers allow only a few contexts per page.
  const audioContext = (): ToneContext => {
    context ??= environment.createContext();
    return context;
  };

  const playTone: TradeSounds["playTone"] = (frequency, offset, duration = 0.13, gain = 0.15, waveform = "sine") => {
    try {
      const ctx = audioContext();
      const oscillator = ctx.createOscillator();
      const envelope = ctx.createGain();
      oscillator.type = waveform;
      oscillator.frequency.value = frequency;
      oscillator.connect(envelope);
      envelope.connect(ctx.destination);
      const start = ctx.currentTime + offset;
      envelope.gain.setValueAtTime(gain, start);
      // An exponential ramp cannot reach 0; 0.001 is silent and ends the tone without a click.
      envelope.gain.exponentialRampToValueAtTime(0.001, start + duration);
      oscillator.start(start);
      oscillator.stop(start + duration + 0.02);
    } catch {
      // No Web Audio here, or the context refused: the chime is skipped.
    }
  };

  return {
    playTone,
    playPlacementChime() {
      for (const [frequency, start, duration, gain] of PLACEMENT_CHIME) playTone(frequency, start, duration, gain);
    },
    playCloseSound() {
      try {
        const clip = environment.createClip(CLOSE_SOUND_URL);
        clip.volume = CLOSE_SOUND_VOLUME;
        clip.play()?.catch(() => {});
      } catch {
        // Audio elements unavailable here.
      }
    },
  };
}

const browserEnvironment: SoundEnvironment = {
  createContext: () => {
    const withPrefix = window as Window & { webkitAudioContext?: typeof AudioContext };
    const Context = window.AudioContext ?? withPrefix.webkitAudioContext;
    if (Context === undefined) throw new Error("Web Audio unavailable");
    return new Context();
  },
  createClip: (url) => new Audio(url),
};

const tradeSounds = createTradeSounds(browserEnvironment);

export const playTone = tradeSounds.playTone;
export const playPlacementChime = tradeSounds.playPlacementChime;
export const playCloseSound = tradeSounds.playCloseSound;
