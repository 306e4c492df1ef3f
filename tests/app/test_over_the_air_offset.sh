#!/bin/bash
# Our own transmit offset, over the air: in the first window a Shift-click on
# the waterfall (real mouse and key events through the X server) moves the
# offset to 1250 Hz and later to 1700 Hz, the status bar says so, and a line
# typed after each goes out there: the second window decodes each at that
# offset (its caption's frequency, within 2 Hz), and the sender's traffic log
# records each transmission's offset. The offset is kept in the settings.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_over_the_air_offset.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"

ota_start_services
ota_require xdotool

ota_start_sender_and_receiver
[ "$(ota_ask TX offset)" = "offset TX 1500 Hz" ] || ota_fail "the offset starts as: $(ota_ask TX offset)"

# shift_click NAME HZ: a Shift-click on the window's waterfall where it picks HZ.
shift_click() {
  local id_var="${1}_ID" xy
  xy=$(ota_ask "$1" "pick $2" | awk '/^pick /{print $2, $3}')
  [ -n "$xy" ] && [ "$xy" != "none" ] || ota_fail "no column of $1's waterfall picks $2 Hz"
  # shellcheck disable=SC2086
  xdotool mousemove --window "${!id_var}" $xy keydown shift click 1 keyup shift
}

LOG="$OTA_DIR/TX-data/Tallivo/Tallivo/traffic.log"
for hz in 1250 1700; do
  shift_click TX "$hz"
  for _ in $(seq 1 100); do [ "$(ota_ask TX offset)" = "offset TX $hz Hz" ] && break; sleep 0.05; done
  [ "$(ota_ask TX offset)" = "offset TX $hz Hz" ] || ota_fail "after the click: $(ota_ask TX offset)"
  grep -qx "transmitOffsetHz=$hz" "$OTA_DIR/TX-config/Tallivo/Tallivo.conf" \
    || ota_fail "the settings do not keep $hz Hz"
  TEXT="T3ST AT $hz"
  ota_type TX "t3st at $hz"
  ota_wait_bubble TX sent "$TEXT" 10 || ota_fail "the sender shows no sent bubble '$TEXT'"
  # Two frames, 3.8 s; room for a slow (sanitized) build on a busy machine.
  ota_wait_bubble RX received "$TEXT" 30 || {
    ota_ask RX bubbles >&2
    ota_fail "the receiver shows no received bubble '$TEXT'"
  }
  index=$(ota_ask RX bubbles | grep -nxF "received $TEXT" | head -1 | cut -d: -f1)
  caption=$(ota_ask RX captions | sed -n "${index}p")
  heard=$(grep -oE '[0-9]+ Hz' <<<"$caption" | head -1 | cut -d' ' -f1)
  [ -n "$heard" ] && ((heard >= hz - 2 && heard <= hz + 2)) \
    || ota_fail "'$TEXT' sent at $hz Hz was heard as: $caption"
  logged=$(grep -P "\tTX\t" "$LOG" | grep -F "$TEXT" | cut -f4)
  [ "$logged" = "$hz" ] || ota_fail "the sender's log has '$TEXT' at '$logged' Hz"
done
echo "PASS: sent at 1250 Hz and 1700 Hz, decoded there"
