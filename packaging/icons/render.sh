#!/usr/bin/env bash
# Renders the PNG sizes of the icon from its SVG; run after changing the SVG, then commit the PNGs.
# Needs rsvg-convert (Debian librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" scalable/apps/varnhold.svg -o "${size}x${size}/apps/varnhold.png"
done
