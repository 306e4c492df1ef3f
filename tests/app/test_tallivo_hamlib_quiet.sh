#!/bin/bash
# The program itself, started under X with a rig stored in its settings: a
# transmission keys and unkeys the rig (a private rigctld with the dummy rig)
# and hamlib's diagnostics never reach standard error, although the settings
# dialog, which lists hamlib's models, was never opened.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_tallivo_hamlib_quiet.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"
APP="$BUILD_DIR/app/tallivo"
[ -x "$APP" ] || ota_fail "not built: $APP"
ota_require rigctld rigctl xdotool Xvfb
# A display of its own: its clicks and keys must reach this window only, not
# one of a test running beside it.
unset DISPLAY
ota_start_display
unset QT_QPA_PLATFORM

# A free loopback port for the daemon.
PORT=
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 20000))
  (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { PORT=$candidate; break; }
done
[ -n "$PORT" ] || ota_fail "no free loopback port"
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$PORT" -vvv -Z </dev/null >"$OTA_DIR/rigctld.log" 2>&1 &
OTA_PIDS+=($!)
for _ in $(seq 1 100); do rigctl -m 2 -r "127.0.0.1:$PORT" f >/dev/null 2>&1 && break; sleep 0.05; done
rigctl -m 2 -r "127.0.0.1:$PORT" f >/dev/null 2>&1 || ota_fail "rigctld did not come up"

mkdir -p "$OTA_DIR/config/Tallivo"
printf '[Transceiver]\nrigModel=2\nrigPort=127.0.0.1:%s\nrigBaudRate=Default\n' "$PORT" \
  >"$OTA_DIR/config/Tallivo/Tallivo.conf"
# No sound server: the transmission is keyed without audio.
XDG_CONFIG_HOME="$OTA_DIR/config" PULSE_SERVER=unix:/nonexistent/pulse/native "$APP" \
  </dev/null >"$OTA_DIR/app.out" 2>"$OTA_DIR/app.err" &
APP_PID=$!
OTA_PIDS+=($APP_PID)
WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tallivo$' | head -n 1)
[ -n "$WINDOW" ] || ota_fail "the window did not appear"
# The input field runs along the bottom of the window, left of the Send button.
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
xdotool mousemove --window "$WINDOW" $((WIDTH / 3)) $((HEIGHT - 24)) click 1
xdotool type --delay 10 "cq de t3st"
xdotool key Return

# Keyed, then unkeyed after the two frames (3.8 s) and 200 ms.
for _ in $(seq 1 300); do grep -q 'ptt=0' "$OTA_DIR/rigctld.log" && break; sleep 0.05; done
grep -q 'rigctl_set_ptt: ptt=1' "$OTA_DIR/rigctld.log" || ota_fail "the rig was never keyed"
grep -q 'rigctl_set_ptt: ptt=0' "$OTA_DIR/rigctld.log" || ota_fail "the rig was never unkeyed"
kill -0 "$APP_PID" 2>/dev/null || ota_fail "the program ended"

# Qt's own line about the missing sound server is expected; nothing else.
OTHER=$(grep -v 'pa_context_connect() failed' "$OTA_DIR/app.err")
[ -z "$OTHER" ] || ota_fail "standard error got $(wc -l <<<"$OTHER") lines, starting: $(head -n 5 <<<"$OTHER")"
echo "PASS: keyed and unkeyed with nothing from hamlib on standard error"
