#!/bin/bash
# Renders the PNG sizes of the program's icon from its SVG, for the window
# (built into the program) and for desktops that do not scale SVG icons.
# Run after changing data/icons/org.tallivo.Tallivo.svg and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 32 48 64 128 256; do
  convert -background none -density "$((96 * size / 128))" org.tallivo.Tallivo.svg \
    -resize "${size}x${size}" -strip "PNG32:org.tallivo.Tallivo-${size}.png"
done
echo "rendered: $(ls org.tallivo.Tallivo-*.png | tr '\n' ' ')"
