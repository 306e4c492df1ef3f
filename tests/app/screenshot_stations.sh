#!/bin/bash
# screenshot_stations.sh [BUILD_DIR] [OUT.png]
# The stations heard on a busy band, for the user's guide
# (docs/tallivo-stations.png): the real window on a private display and sound
# server, with settings and a traffic log of its own, stages two dozen
# stations through its conversation (screenshot_app --busy-band) and saves a
# picture of itself.
set -u
BUILD_DIR="${1:-${BUILD_DIR:-build}}"
OUT="${2:-/tmp/tallivo-stations.png}"
HERE="$(dirname "$0")"
APP="$BUILD_DIR/tests/app/screenshot_app"
[ -x "$APP" ] || { echo "screenshot_stations: $APP not built (target screenshot_app)" >&2; exit 1; }
HOME_DIR=$(mktemp -d /tmp/shot-home.XXXXXX)
trap 'rm -rf "$HOME_DIR"' EXIT
OUT_ABS="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"
XDG_CONFIG_HOME="$HOME_DIR/config" XDG_DATA_HOME="$HOME_DIR/data" \
  bash "$HERE/../with-test-services.sh" "$APP" --busy-band "$OUT_ABS" >"$HOME_DIR/app.log" 2>&1
[ -s "$OUT_ABS" ] || { echo "screenshot_stations: no picture" >&2; cat "$HOME_DIR/app.log" >&2; exit 1; }
echo "screenshot_stations: saved $OUT"
