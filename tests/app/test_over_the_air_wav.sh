#!/bin/bash
# A message encoded by `varq encode`, played into the null sink, is captured by
# Tallivo from the sink's capture source and shown as a received bubble, read
# from inside the window's process. Saves a screenshot of the window taken
# while the waterfall still shows the signal (SCREENSHOT, default
# $BUILD_DIR/tests/app/over_the_air_receiver.png).
#
# Run on its own: BUILD_DIR=build bash tests/app/test_over_the_air_wav.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"
SCREENSHOT="${SCREENSHOT:-$BUILD_DIR/tests/app/over_the_air_receiver.png}"

ota_start_services
ota_require import

"$VARQ" encode --rate 12000 -o "$OTA_DIR/message.wav" "cq de t3st jo62" >"$OTA_DIR/text" \
  || ota_fail "varq encode failed"
TEXT=$(cat "$OTA_DIR/text")
[ "$TEXT" = "CQ DE T3ST JO62" ] || ota_fail "varq encode gave '$TEXT'"

ota_start_window RX 0 0 audioInputDeviceId=test_mic
ota_wait_capturing RX 6000 20 || ota_fail "the receiving window captures no audio"
# At -18 dB (PulseAudio's volume scale is cubic: half of 65536 is an eighth in
# amplitude), as a signal comes off the air, not at a level that saturates the waterfall.
paplay -d test_sink --volume=32768 "$OTA_DIR/message.wav" </dev/null >"$OTA_DIR/paplay.log" 2>&1 \
  || ota_fail "paplay failed"

# The message lasts 5.7 s; its last frame is decoded within a window (2.4 s) of
# its end. The wait allows for a slow (sanitized) build and a busy machine.
ota_wait_bubble RX received "$TEXT" 30 || {
  ota_ask RX bubbles >&2
  ota_fail "no received bubble '$TEXT'"
}
# At once, while the signal is still among the waterfall's last 3.6 s.
import -window "$RX_ID" "$SCREENSHOT" || ota_fail "screenshot failed"
echo "screenshot of the receiving window: $SCREENSHOT"

BUBBLES=$(ota_ask RX bubbles)
[ "$BUBBLES" = "received $TEXT" ] || ota_fail "expected one received bubble, the window shows: $BUBBLES"
echo "PASS: received '$TEXT'"
