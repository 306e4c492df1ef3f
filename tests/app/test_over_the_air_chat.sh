#!/bin/bash
# Two Tallivo processes on one PulseAudio server, each with its own settings
# store: a line typed into the first window's input bar (real key events
# through the X server) goes on the air from its output, and the second window,
# listening on the sink's capture source, shows it as a received bubble while
# the first shows it as a sent one. Both read from inside the windows' processes.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_over_the_air_chat.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"

ota_start_services
ota_require xdotool

ota_start_sender_and_receiver

ota_type TX "t3st de k1abc fn42"
TEXT="T3ST DE K1ABC FN42"  # as the sender normalises it
ota_wait_bubble TX sent "$TEXT" 10 || {
  ota_ask TX bubbles >&2
  ota_fail "the sender shows no sent bubble '$TEXT'"
}
# Four frames, 7.6 s, the last decoded within a window (2.4 s) of its end; the
# wait allows for a slow (sanitized) build and a machine busy with other tests.
ota_wait_bubble RX received "$TEXT" 30 || {
  ota_ask RX bubbles >&2
  ota_fail "the receiver shows no received bubble '$TEXT'"
}

RX_BUBBLES=$(ota_ask RX bubbles)
[ "$RX_BUBBLES" = "received $TEXT" ] || ota_fail "the receiver shows: $RX_BUBBLES"
ota_ask TX bubbles | grep -qxF "sent $TEXT" || ota_fail "the sender lost its sent bubble"
echo "PASS: sent and received '$TEXT'"
