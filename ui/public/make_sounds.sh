#!/usr/bin/env bash
# Writes the interface sounds into assets/sounds/ (Debian's sox and lame; nothing is downloaded):
#   close.mp3    the close clip: a bright two-note falling chime, MPEG-2.5 layer III, mono,
#                11,025 Hz, 32 kbit/s CBR, 7 frames (0.37 s)
#   receive.wav  support message in: ~875 Hz for 0.08 s then ~1,075 Hz for 0.1 s, 16-bit mono
#                22,050 Hz, 4,410 frames, peak -25 dBFS
#   send.wav     support message out: ~1,175 Hz, 16-bit mono 22,050 Hz, 1,985 frames, peak -24 dBFS
# Every tone fades in and out over a few milliseconds so nothing clicks. Dither is off (-D) so the
# files come out the same on every run. Run: ui/public/make_sounds.sh
set -euo pipefail

for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "make_sounds.sh: $tool is missing (apt-get install sox lame)" >&2; exit 1; }
done

out="$(cd "$(dirname "$0")" && pwd)/assets/sounds"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# tone RATE FILE LENGTH FREQUENCY FADE_IN FADE_OUT [FADE_TYPE]: one sine tone with its fades.
tone() {
  sox -D -r "$1" -n -b 16 -c 1 "$2" synth "$3" sine "$4" fade "${7:-h}" "$5" -0 "$6"
}

# receive.wav: a soft rising pair, 0.02 s of silence after it.
tone 22050 "$work/r1.wav" 0.08 875 0.004 0.012
tone 22050 "$work/r2.wav" 0.1 1075 0.004 0.03
sox -D "$work/r1.wav" "$work/r2.wav" "$out/receive.wav" pad 0 0.05 trim 0 4410s gain -n -25

# send.wav: one short soft tone.
tone 22050 "$out/send.wav.tmp.wav" 1985s 1175 0.004 0.035
sox -D "$out/send.wav.tmp.wav" "$out/send.wav" gain -n -24
rm -f "$out/send.wav.tmp.wav"

# close.mp3: G6 then C6 a fifth below, each with a faint octave partial, decaying like a struck
# glass. 2,600 samples of audio plus the encoder's delay and padding fill exactly 7 frames of 576
# samples; -t leaves out the Xing/LAME information frame, which would count as an eighth.
tone 11025 "$work/g6.wav" 0.2 1568 0.002 0.19 l
tone 11025 "$work/g7.wav" 0.2 3136 0.002 0.19 l
tone 11025 "$work/c6.wav" 0.165 1046.5 0.002 0.155 l
tone 11025 "$work/c7.wav" 0.165 2093 0.002 0.155 l
sox -D -m -v 0.7 "$work/g6.wav" -v 0.14 "$work/g7.wav" "$work/high.wav"
sox -D -m -v 0.7 "$work/c6.wav" -v 0.14 "$work/c7.wav" "$work/low.wav" pad 0.07
sox -D -m -v 0.6 "$work/high.wav" -v 0.6 "$work/low.wav" "$work/close.wav" pad 0 0.05 trim 0 2600s gain -n -3
lame --quiet -t --noreplaygain -b 32 --cbr -m m -q 2 "$work/close.wav" "$out/close.mp3"

for wav in receive send; do
  echo "$wav.wav: $(soxi -s "$out/$wav.wav") frames, peak $(sox "$out/$wav.wav" -n stats 2>&1 | awk '/Pk lev dB/ {print $4}') dBFS"
done
echo "close.mp3: $(stat -c %s "$out/close.mp3") bytes"
