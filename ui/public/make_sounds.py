#!/usr/bin/env python3
"""Writes the short interface sounds assets/sounds/receive.wav and send.wav.

Both are soft two-note chimes (16-bit mono, 22050 Hz) built from sine partials with a quick attack
and an exponential decay, so they stay pleasant at low volume. Run: python3 make_sounds.py
"""

import math
import struct
import wave
from pathlib import Path

RATE = 22050


def note(freq: float, length: float, volume: float) -> list[float]:
    samples = []
    count = int(RATE * length)
    for i in range(count):
        t = i / RATE
        attack = min(1.0, t / 0.006)
        decay = math.exp(-t * 9.0)
        tone = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(2 * math.pi * freq * 2 * t)
        samples.append(volume * attack * decay * tone / 1.25)
    return samples


def mix(parts: list[tuple[float, list[float]]], length: float) -> list[float]:
    out = [0.0] * int(RATE * length)
    for start, samples in parts:
        offset = int(RATE * start)
        for i, s in enumerate(samples):
            if offset + i < len(out):
                out[offset + i] += s
    return out


def write(path: Path, samples: list[float]) -> None:
    # Fade the last 10 ms so the sound never ends in a click.
    fade = int(RATE * 0.01)
    for i in range(fade):
        samples[-1 - i] *= i / fade
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main() -> None:
    here = Path(__file__).resolve().parent / "assets" / "sounds"
    here.mkdir(parents=True, exist_ok=True)
    # Receive: a falling pair, E6 then B5.
    write(here / "receive.wav", mix([(0.0, note(1318.5, 0.32, 0.5)), (0.09, note(987.8, 0.36, 0.5))], 0.45))
    # Send: a quick rising pair, A5 then E6.
    write(here / "send.wav", mix([(0.0, note(880.0, 0.2, 0.45)), (0.06, note(1318.5, 0.24, 0.45))], 0.3))


if __name__ == "__main__":
    main()
