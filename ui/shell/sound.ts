// Short interface sounds served with the page (public/assets/sounds). Playback failures (no audio
// device, autoplay refused) are ignored: a sound is never worth an error.

export type SoundName = "receive" | "send";

/** Support blips sit under the trade sounds. */
export const SOUND_VOLUME = 0.5;

export function soundUrl(name: SoundName): string {
  return `./sounds/${name}.wav`;
}

export function playSound(name: SoundName): void {
  try {
    const audio = new Audio(soundUrl(name));
    audio.volume = SOUND_VOLUME;
    const playing = audio.play();
    if (playing !== undefined) playing.catch(() => {});
  } catch {
    // Audio unavailable in this environment.
  }
}
