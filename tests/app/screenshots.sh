#!/bin/bash
# screenshots.sh [BUILD_DIR] [OUT_DIR]
# Every picture for checking the look by eye: the window with a conversation
# in a light and a dark desktop palette (window-light.png, window-dark.png)
# and the waterfall with a weak signal at a low and a hot input level
# (waterfall-low.png, waterfall-hot.png), and the stations heard on a busy
# band (stations.png; the user's guide shows it as docs/tallivo-stations.png).
set -u
BUILD_DIR="${1:-${BUILD_DIR:-build}}"
OUT_DIR="${2:-/tmp/tallivo-screenshots}"
HERE="$(dirname "$0")"
mkdir -p "$OUT_DIR"
bash "$HERE/screenshot_window.sh" "$BUILD_DIR" "$OUT_DIR/window-light.png" light || exit 1
bash "$HERE/screenshot_window.sh" "$BUILD_DIR" "$OUT_DIR/window-dark.png" dark || exit 1
# A display and sound server of their own, whatever the caller has.
env -u DISPLAY -u PULSE_SERVER bash "$HERE/screenshot_waterfall.sh" "$BUILD_DIR" "$OUT_DIR" || exit 1
env -u DISPLAY -u PULSE_SERVER bash "$HERE/screenshot_stations.sh" "$BUILD_DIR" "$OUT_DIR/stations.png" || exit 1
