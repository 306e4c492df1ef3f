#!/bin/bash
# screenshot_window.sh [BUILD_DIR] [OUT.png] [light|dark]
# Starts the real window on a private Xvfb display and PulseAudio server, in a
# light or a dark desktop palette, types a few messages, feeds received ones
# to the window's decoder slot and saves a picture of the window, for checking
# the look by eye; a second picture (OUT-on-air.png) shows the window while
# the last message goes out.
set -u
BUILD_DIR="${1:-${BUILD_DIR:-build}}"
OUT="${2:-/tmp/tallivo-window.png}"
THEME="${3:-light}"
APP="$BUILD_DIR/tests/app/screenshot_app"
[ -x "$APP" ] || { echo "screenshot_window: $APP not built (target screenshot_app)" >&2; exit 1; }
[ -x "$BUILD_DIR/tools/varq" ] || { echo "screenshot_window: $BUILD_DIR/tools/varq not built" >&2; exit 1; }

RUNTIME=$(mktemp -d /tmp/shot-rt.XXXXXX); chmod 700 "$RUNTIME"
export XDG_RUNTIME_DIR="$RUNTIME" XDG_CONFIG_HOME="$RUNTIME/config" XDG_DATA_HOME="$RUNTIME/data"
PIDS=()
cleanup() {
  for (( i=${#PIDS[@]}-1; i>=0; i-- )); do kill "${PIDS[i]}" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$RUNTIME"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  </dev/null 3>"$RUNTIME/display" >"$RUNTIME/xvfb.log" 2>&1 &
PIDS+=($!)
for i in $(seq 1 200); do [ -s "$RUNTIME/display" ] && break; sleep 0.02; done
[ -s "$RUNTIME/display" ] || { echo "screenshot_window: Xvfb did not come up" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' < "$RUNTIME/display")"

# The window refuses to send without an audio output to play the message on.
. "$(dirname "${BASH_SOURCE[0]}")/../support/pulse_server.sh"
start_test_pulseaudio "$RUNTIME" PIDS || { echo "screenshot_window: PulseAudio did not come up" >&2; exit 1; }
# The window listens on a quiet source of its own, so it does not also show
# its own messages as received ones.
pactl load-module module-null-sink sink_name=quiet_sink rate=48000 >/dev/null
pactl load-module module-remap-source master=quiet_sink.monitor source_name=quiet_mic >/dev/null
mkdir -p "$XDG_CONFIG_HOME/Tallivo"
printf '[Transceiver]\naudioInputDeviceId=@ByteArray(quiet_mic)\n' >"$XDG_CONFIG_HOME/Tallivo/Tallivo.conf"

mkfifo "$RUNTIME/received"
THEME_ARGS=(); [ "$THEME" = dark ] && THEME_ARGS=(--dark)
"$APP" "${THEME_ARGS[@]}" <"$RUNTIME/received" >"$RUNTIME/app.log" 2>&1 &
PIDS+=($!)
exec 4>"$RUNTIME/received"
W=$(timeout 10 xdotool search --sync --onlyvisible --name "Tallivo" | head -1)
[ -n "$W" ] || { echo "screenshot_window: window did not appear" >&2; cat "$RUNTIME/app.log" >&2; exit 1; }
sleep 0.5
# no window manager gives the window the keyboard: click into the input field,
# 52 px above the window's bottom edge
eval "$(xdotool getwindowgeometry --shell "$W")"
xdotool mousemove --window "$W" 150 $((HEIGHT - 52)) click 1
received() { echo "$1" >&4; sleep 0.3; }
# The input bar stays disabled while a message is on the air: wait out its
# frames (1.888 s each, counted from its tones) and the 200 ms tail.
VARQ="$BUILD_DIR/tools/varq"
sent() {
  xdotool type --delay 5 "$1"; xdotool key Return
  local tones; tones=$("$VARQ" encode --tones -- "$1" | sed -n 2p)
  sleep "$(awk -v n="${#tones}" 'BEGIN { printf "%.2f", n / 59 * 1.888 + 0.5 }')"
}
received "-14.2 1502 CQ CQ DE K1ABC FN42"
sent "k1abc de t3st jo62"
received "-9 1498 T3ST DE K1ABC 599 IN FN42, NAME IS BOB. HOW COPY? <b>not bold</b>"
sent "r 579 tnx bob, rig is 10 w into a dipole"
received "-17 1501 RR 73"
xdotool type --delay 5 "73 de t3st"; xdotool key Return
sleep 1.2
import -window "$W" "${OUT%.png}-on-air.png"
echo "screenshot_window: saved ${OUT%.png}-on-air.png"
sleep 4
import -window "$W" "$OUT"
echo "screenshot_window: saved $OUT"
