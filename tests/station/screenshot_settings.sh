#!/bin/bash
# screenshot_settings.sh BUILD_DIR OUT.png
# Runs the program under Xvfb with a private PulseAudio server, a private
# settings store and rigctld (dummy rig) on a free port, opens the settings
# dialog from the File menu, presses Connect and saves a screenshot.
set -u
BUILD_DIR=${1:?build directory}; OUT=${2:?output png}
PIDS=()
. "$(dirname "${BASH_SOURCE[0]}")/../support/pulse_server.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/rig_daemon.sh"
cleanup() {
  stop_test_processes PIDS
  rm -rf "$RUNTIME"
}
RUNTIME=$(mktemp -d /tmp/shot.XXXXXX); chmod 700 "$RUNTIME"
trap cleanup EXIT
export XDG_CONFIG_HOME="$RUNTIME/config"
start_test_pulseaudio "$RUNTIME" PIDS || { echo "screenshot_settings: PulseAudio did not come up" >&2; exit 1; }
start_test_rigctld "$RUNTIME/rigctld.log" PIDS -P RIG \
  || { echo "screenshot_settings: rigctld did not come up" >&2; exit 1; }
PORT=$RIG_PORT
mkdir -p "$XDG_CONFIG_HOME/Tallivo"
printf '[General]\ncallsign=T3ST\n\n[Transceiver]\nrigModel=2\nrigPort=127.0.0.1:%s\nrigBaudRate=Default\n' "$PORT" \
  > "$XDG_CONFIG_HOME/Tallivo/Tallivo.conf"
rigctl -m 2 -r "127.0.0.1:$PORT" M USB 3000; rigctl -m 2 -r "127.0.0.1:$PORT" F 7090000
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null 3>"$RUNTIME/display" >"$RUNTIME/xvfb.log" 2>&1 &
PIDS+=($!)
for i in $(seq 1 200); do [ -s "$RUNTIME/display" ] && break; sleep 0.02; done
export DISPLAY=":$(tr -d '[:space:]' < "$RUNTIME/display")"

"$BUILD_DIR/app/tallivo" </dev/null >"$RUNTIME/app.log" 2>&1 &
PIDS+=($!)
W=$(xdotool search --sync --onlyvisible --name "Tallivo" | head -1)
sleep 1
# No window manager: open the File menu and its first entry with the mouse.
xdotool mousemove --window "$W" 20 8 click 1; sleep 0.5
xdotool mousemove --window "$W" 50 32 click 1; sleep 0.8
xdotool mousemove --window "$W" 263 347 click 1; sleep 1.5   # Connect
import -window root -crop 440x330+0+120 "$OUT"
echo "screenshot: $OUT"
