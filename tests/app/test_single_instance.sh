#!/bin/bash
# One Tallivo per settings store, with the real program on an X display with
# PulseAudio: a second start on the same settings says on the terminal and in
# a box that Tallivo is already running, opens no capture stream of its own,
# and exits once the box is closed; a start on other settings runs beside it;
# after the first is killed with SIGKILL, its lock file left behind, the next
# start on its settings runs.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_single_instance.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"
TALLIVO="$BUILD_DIR/app/tallivo"

# A display and a sound server of its own: other tests look for windows
# titled "Tallivo" and open capture streams, and this one counts them.
unset DISPLAY PULSE_SERVER
ota_start_services
ota_require xdotool
[ -x "$TALLIVO" ] || ota_fail "$TALLIVO is not built (target tallivo)"

# start NAME STORE: the program on the settings store STORE; sets ${NAME}_PID.
start() {
  mkdir -p "$OTA_DIR/$2/Tallivo"
  [ -f "$OTA_DIR/$2/Tallivo/Tallivo.conf" ] \
    || printf '[Transceiver]\naudioInputDeviceId=@ByteArray(test_mic)\n' >"$OTA_DIR/$2/Tallivo/Tallivo.conf"
  XDG_CONFIG_HOME="$OTA_DIR/$2" XDG_DATA_HOME="$OTA_DIR/$2-data" \
    "$TALLIVO" </dev/null >"$OTA_DIR/$1.out" 2>"$OTA_DIR/$1.log" &
  printf -v "${1}_PID" '%s' "$!"
  OTA_PIDS+=($!)
}
# windows PID: the visible X windows of the process.
windows() { xdotool search --all --onlyvisible --pid "$1" --name . 2>/dev/null; }
# wait_window PID SECONDS: until the process shows a window.
wait_window() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    [ -n "$(windows "$1")" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
running() {
  local state
  state=$(ps -o stat= -p "$1" | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}
# wait_exit PID SECONDS: sets STATUS.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while running "$1" && ((SECONDS < deadline)); do sleep 0.05; done
  running "$1" && return 1
  { wait "$1"; } 2>/dev/null
  STATUS=$?
}
captures() { pactl list short source-outputs | wc -l; }

CAPTURES_BEFORE=$(captures)
start A station
wait_window "$A_PID" 60 || ota_fail "the first window did not open"
for _ in $(seq 1 300); do [ "$(captures)" -gt "$CAPTURES_BEFORE" ] && break; sleep 0.1; done
CAPTURES_ONE=$(captures)
[ "$CAPTURES_ONE" -gt "$CAPTURES_BEFORE" ] || ota_fail "the first window captures no audio"

# The second start on the same store: words on the terminal, a box, and
# nothing opened.
start B station
for _ in $(seq 1 600); do grep -q "already running" "$OTA_DIR/B.log" && break; sleep 0.1; done
grep -qF "Tallivo is already running (process $A_PID) with the settings $OTA_DIR/station/Tallivo/Tallivo.conf." \
  "$OTA_DIR/B.log" || ota_fail "the second start said: $(cat "$OTA_DIR/B.log")"
wait_window "$B_PID" 30 || ota_fail "the second start shows no box"
BOX=$(windows "$B_PID" | head -1)
[ "$(xdotool getwindowname "$BOX")" = Tallivo ] || ota_fail "the box is titled $(xdotool getwindowname "$BOX")"
sleep 1  # time for a capture stream it should not open
[ "$(captures)" = "$CAPTURES_ONE" ] || ota_fail "the second start opened a capture stream"
xdotool windowfocus --sync "$BOX"
xdotool key Return
wait_exit "$B_PID" 30 || ota_fail "the second start did not exit after its box was closed"
[ "$STATUS" = 1 ] || ota_fail "the second start exited with status $STATUS"
running "$A_PID" || ota_fail "the first window went away"

# Other settings: a second station runs beside it.
start C other
wait_window "$C_PID" 60 || ota_fail "a window on other settings did not open: $(cat "$OTA_DIR/C.log")"
kill -TERM "$C_PID"
wait_exit "$C_PID" 30 || ota_fail "the window on other settings did not quit"

# A crash leaves the lock file; the next start is not blocked by it.
kill -KILL "$A_PID"
wait_exit "$A_PID" 10
ls "$XDG_RUNTIME_DIR"/tallivo-*.lock >/dev/null 2>&1 || ota_fail "no lock file in $XDG_RUNTIME_DIR"
start D station
wait_window "$D_PID" 60 || ota_fail "a start after a crash did not open: $(cat "$OTA_DIR/D.log")"
grep -q "already running" "$OTA_DIR/D.log" && ota_fail "a start after a crash said: $(cat "$OTA_DIR/D.log")"
echo "PASS: one window per settings store, a second start told and gone, a stale lock no obstacle"
