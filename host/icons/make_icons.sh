#!/usr/bin/env bash
# Renders the application icon's PNG images from varnel.svg (rsvg-convert, Debian librsvg2-bin).
# The images are committed; run this again after changing the drawing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v rsvg-convert >/dev/null || { echo "make_icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 32 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "$here/varnel-$size.png" "$here/varnel.svg"
done
echo "make_icons: varnel-32.png varnel-128.png varnel-256.png"
