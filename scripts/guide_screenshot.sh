#!/bin/bash
# scripts/guide_screenshot.sh [BUILD_DIR] [OUT.png]
# The README's picture of the window, taken from a real conversation: a Tallivo
# window on a private X display and PulseAudio server hears stations played
# into its capture (encoded by varq, in noise), decodes them, answers by typed
# lines, and is photographed while the waterfall shows two signals at once.
# Needs a build with the tests (the window harness). Default OUT: docs/tallivo-window.png
set -u
cd "$(dirname "$0")/.."
export BUILD_DIR="${1:-${BUILD_DIR:-build}}"
OUT="${2:-docs/tallivo-window.png}"
. tests/app/over_the_air_lib.sh

ota_start_services
ota_require xdotool sox import

# The window transmits into a sink it does not listen to, so its own lines
# are not decoded back to it.
pactl load-module module-null-sink sink_name=quiet_sink rate=48000 >/dev/null \
  || ota_fail "could not add a quiet sink"
ota_start_window RX 0 0 audioOutputDeviceId=quiet_sink audioInputDeviceId=test_mic
ota_wait_capturing RX 6000 20 || ota_fail "the window captures no audio"

# station F0 TEXT...: a station's signal at tone-0 frequency F0 in band noise,
# played into the window's capture in the background.
n=0
station() {
  local f0=$1; shift
  n=$((n + 1))
  "$VARQ" encode --f0 "$f0" -o "$OTA_DIR/s$n.wav" "$@" >/dev/null || ota_fail "varq encode"
  sox -n -r 48000 -c 1 -b 16 "$OTA_DIR/noise$n.wav" synth "$(soxi -D "$OTA_DIR/s$n.wav")" \
    whitenoise vol 0.02
  sox -m -v 0.5 "$OTA_DIR/s$n.wav" "$OTA_DIR/noise$n.wav" "$OTA_DIR/m$n.wav"
  paplay -d test_sink --volume=32768 "$OTA_DIR/m$n.wav" </dev/null >/dev/null 2>&1 &
  OTA_PIDS+=($!)
}
heard() {
  ota_wait_bubble RX received "$1" 40 || { ota_ask RX bubbles >&2; ota_fail "not decoded: $1"; }
}
# say TEXT: typed and sent; returns once the line is off the air.
say() {
  ota_type RX "$1"
  local tones
  tones=$("$VARQ" encode --tones -- "$1" | sed -n 2p)
  sleep "$(awk -v n="${#tones}" 'BEGIN { printf "%.2f", n / 59 * 1.888 + 0.8 }')"
}

station 1500 CQ CQ DE K1ABC FN42
heard "CQ CQ DE K1ABC FN42"
say "k1abc de t3st jo62"
station 1500 T3ST DE K1ABC 599 FN42 NAME BOB
heard "T3ST DE K1ABC 599 FN42 NAME BOB"
say "r 579 tnx bob, 10 w into a dipole"
station 1500 RR 73 GL
station 1610 CQ DX DE W9XYZ EN52 EN52
heard "RR 73 GL"
heard "CQ DX DE W9XYZ EN52 EN52"
station 1420 CQ DE DL1QRP JO62 JO62 QRP
station 1580 T3ST DE W9XYZ 559 EN52
sleep 5  # both signals well up the waterfall's 3.6 s
mkdir -p "$(dirname "$OUT")"
import -window "$RX_ID" "$OUT" || ota_fail "screenshot failed"
echo "guide_screenshot: saved $OUT"
