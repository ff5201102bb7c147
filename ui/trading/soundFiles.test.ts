import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The sounds served with the page are made once by public/make_sounds.sh and committed; these checks
// read the committed files, so a remade file that drifts from its format, length or level fails here.
const soundsDir = resolve(dirname(fileURLToPath(import.meta.url)), "../public/assets/sounds");

function readSound(name: string): Buffer {
  return readFileSync(resolve(soundsDir, name));
}

interface Wave {
  format: number;
  channels: number;
  sampleRate: number;
  byteRate: number;
  blockAlign: number;
  bitsPerSample: number;
  frames: number;
  peakDbfs: number;
}

/** The format chunk and the data chunk of a RIFF WAVE file, walking its chunks in order. */
function parseWave(bytes: Buffer): Wave {
  expect(bytes.toString("ascii", 0, 4)).toBe("RIFF");
  expect(bytes.readUInt32LE(4)).toBe(bytes.length - 8);
  expect(bytes.toString("ascii", 8, 12)).toBe("WAVE");
  let fmt: Omit<Wave, "frames" | "peakDbfs"> | null = null;
  let offset = 12;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString("ascii", offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === "fmt ") {
      fmt = {
        format: bytes.readUInt16LE(body),
        channels: bytes.readUInt16LE(body + 2),
        sampleRate: bytes.readUInt32LE(body + 4),
        byteRate: bytes.readUInt32LE(body + 8),
        blockAlign: bytes.readUInt16LE(body + 12),
        bitsPerSample: bytes.readUInt16LE(body + 14),
      };
    } else if (id === "data") {
      if (fmt === null) throw new Error("data chunk before the format chunk");
      expect(body + size).toBe(bytes.length);
      let peak = 0;
      for (let i = body; i + 1 < body + size; i += 2) peak = Math.max(peak, Math.abs(bytes.readInt16LE(i)));
      return { ...fmt, frames: size / fmt.blockAlign, peakDbfs: 20 * Math.log10(peak / 32768) };
    }
    offset = body + size + (size % 2);
  }
  throw new Error("no data chunk");
}

interface MpegFrame {
  /** 0 is MPEG 2.5. */
  version: number;
  /** 1 is layer III. */
  layer: number;
  bitrateIndex: number;
  sampleRateIndex: number;
  /** 3 is single channel. */
  channelMode: number;
  length: number;
}

/** The frames of an MPEG-2.5 layer III stream, header by header; anything else in the file fails. */
function mpegFrames(bytes: Buffer): MpegFrame[] {
  // MPEG-2 and 2.5 layer III bit rates, in kbit/s, by index.
  const bitrates = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
  const mpeg25Rates = [11025, 12000, 8000];
  const frames: MpegFrame[] = [];
  let offset = 0;
  while (offset < bytes.length) {
    if (offset + 4 > bytes.length) throw new Error(`${bytes.length - offset} bytes of trailing junk`);
    const header = bytes.readUInt32BE(offset);
    if (header >>> 21 !== 0x7ff) throw new Error(`no frame sync at byte ${offset}`);
    const frame: MpegFrame = {
      version: (header >>> 19) & 3,
      layer: (header >>> 17) & 3,
      bitrateIndex: (header >>> 12) & 15,
      sampleRateIndex: (header >>> 10) & 3,
      channelMode: (header >>> 6) & 3,
      length: 0,
    };
    const bitrate = bitrates[frame.bitrateIndex];
    const sampleRate = mpeg25Rates[frame.sampleRateIndex];
    if (frame.version !== 0 || frame.layer !== 1 || bitrate === undefined || sampleRate === undefined) {
      throw new Error(`frame at byte ${offset} is not MPEG-2.5 layer III: ${JSON.stringify(frame)}`);
    }
    const padding = (header >>> 9) & 1;
    frame.length = Math.floor((72 * bitrate * 1000) / sampleRate) + padding;
    frames.push(frame);
    offset += frame.length;
  }
  expect(offset).toBe(bytes.length);
  return frames;
}

describe("interface sound files", () => {
  it.each([
    ["receive.wav", 4410, -25],
    ["send.wav", 1985, -24],
  ])("%s is 16-bit mono PCM at 22,050 Hz, %i frames, peaking near %i dBFS", (name, frames, peak) => {
    const wave = parseWave(readSound(name));
    expect(wave).toMatchObject({
      format: 1,
      channels: 1,
      sampleRate: 22050,
      byteRate: 44100,
      blockAlign: 2,
      bitsPerSample: 16,
      frames,
    });
    expect(Math.abs(wave.peakDbfs - peak)).toBeLessThanOrEqual(1.5);
  });

  it("close.mp3 is 7 frames of MPEG-2.5 layer III, mono, 11,025 Hz, 32 kbit/s, and nothing else", () => {
    const bytes = readSound("close.mp3");
    expect(bytes.toString("ascii", 0, 3)).not.toBe("ID3");
    const frames = mpegFrames(bytes);
    expect(frames).toHaveLength(7);
    for (const frame of frames) {
      expect(frame).toMatchObject({ version: 0, layer: 1, bitrateIndex: 4, sampleRateIndex: 0, channelMode: 3 });
    }
    // 576 samples a frame at 11,025 Hz.
    expect((frames.length * 576) / 11025).toBeCloseTo(0.37, 2);
  });
});
