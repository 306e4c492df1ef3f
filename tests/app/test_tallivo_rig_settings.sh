#!/bin/bash
# The program itself, started under X with a rig stored in its settings and a
# private rigctld (dummy rig) on the port:
# - a known model: a transmission keys and unkeys the rig, and hamlib's
#   diagnostics never reach standard error, although the settings dialog,
#   which lists hamlib's models, was never opened;
# - a model that is not one hamlib knows (an edited or damaged settings file):
#   the program sends without dying and without keying, and says why in a
#   box titled "Rig".
#
# Run on its own: BUILD_DIR=build bash tests/app/test_tallivo_rig_settings.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"
APP="$BUILD_DIR/app/tallivo"
[ -x "$APP" ] || ota_fail "not built: $APP"
ota_require rigctld rigctl xdotool Xvfb pulseaudio pactl pacat
# A display of its own: its clicks and keys must reach this program only, not
# a window of a test running beside it; a sound server of its own, since the
# program sends only with an audio output, and what it sends must reach no
# other test's sink.
unset DISPLAY PULSE_SERVER
ota_start_display
ota_start_pulseaudio
unset QT_QPA_PLATFORM

RIGLOG="$OTA_DIR/rigctld.log"
start_test_rigctld "$RIGLOG" OTA_PIDS -P RIG -vvv -Z || ota_fail "rigctld did not come up"
PORT=$RIG_PORT
ptt_requests() { grep -c 'rigctl_set_ptt: ptt=' "$RIGLOG"; }

# send_with_model MODEL NAME: starts the program with that stored model
# (its stderr in $OTA_DIR/NAME.err), clicks into its input field, types a line
# and Return, and waits out the transmission (two frames, 3.8 s, then 200 ms).
# Leaves the program running as $APP_PID.
send_with_model() {
  local model=$1 name=$2 config="$OTA_DIR/$2-config"
  mkdir -p "$config/Tallivo"
  # A station that may send: a callsign, and sending by VOX answered for the
  # models that key nothing.
  printf '[General]\ncallsign=T3ST\n\n[Transceiver]\nsendByVoxWithoutRig=true\nrigModel=%s\nrigPort=127.0.0.1:%s\nrigBaudRate=Default\n' \
    "$model" "$PORT" >"$config/Tallivo/Tallivo.conf"
  XDG_CONFIG_HOME="$config" "$APP" \
    </dev/null >/dev/null 2>"$OTA_DIR/$name.err" &
  APP_PID=$!
  OTA_PIDS+=($APP_PID)
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tallivo — T3ST$' | head -n 1)
  [ -n "$window" ] || ota_fail "$name: the window did not appear"
  # The input field runs along the bottom of the window, left of the Send button.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" $((WIDTH / 3)) $((HEIGHT - 24)) click 1
  xdotool type --delay 10 "cq de t3st"
  xdotool key Return
  # The one-frame transmission (about 2 s, keyed and unkeyed) is over by
  # then; a program that died inside hamlib has gone. Another process gives
  # no answer to wait for instead.
  sleep 5
  kill -0 "$APP_PID" 2>/dev/null || ota_fail "$name: the program ended (stored model '$model')"
}

stop_app() { kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; }

# A known model: keyed, unkeyed, nothing from hamlib.
send_with_model 2 known
grep -q 'rigctl_set_ptt: ptt=1' "$RIGLOG" || ota_fail "the rig was never keyed"
grep -q 'rigctl_set_ptt: ptt=0' "$RIGLOG" || ota_fail "the rig was never unkeyed"
stop_app
OTHER=$(cat "$OTA_DIR/known.err")
[ -z "$OTHER" ] || ota_fail "standard error got $(wc -l <<<"$OTHER") lines, starting: $(head -n 5 <<<"$OTHER")"
echo "known model: keyed and unkeyed with nothing from hamlib on standard error"

# Models hamlib does not know (0 is the model None, VOX keying).
for model in abc -1 99999999999999999999 999999999; do
  before=$(ptt_requests)
  send_with_model "$model" "model-$model"
  [ "$(ptt_requests)" = "$before" ] || ota_fail "stored model '$model' reached the rig"
  # The display is this test's own and the program the only one on it.
  [ -n "$(xdotool search --onlyvisible --name '^Rig$')" ] \
    || ota_fail "stored model '$model': no box says why the rig was not keyed"
  [ -z "$(xdotool search --onlyvisible --name '^PTT$')" ] \
    || ota_fail "stored model '$model': a PTT warning although nothing was keyed"
  stop_app
  echo "stored model '$model': sent unkeyed, and said why"
done
echo "PASS"
