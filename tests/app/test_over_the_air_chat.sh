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

# The sender transmits into the sink and listens on a quiet source of its own:
# a station that also decodes its own strong signal does that on the window's
# thread while it plays, which a slow (sanitized) build on a busy machine cannot
# always keep up with. The receiver listens on the sink's capture source.
QUIET_SINK=$(pactl load-module module-null-sink sink_name=quiet_sink rate=48000 \
  sink_properties=device.description=QuietSink) || ota_fail "could not add a quiet sink"
QUIET_MIC=$(pactl load-module module-remap-source master=quiet_sink.monitor source_name=quiet_mic \
  source_properties=device.description=QuietMic) || ota_fail "could not add a quiet source"
ota_start_window TX 0 0 audioOutputDeviceId=test_sink audioInputDeviceId=quiet_mic
ota_start_window RX 440 0 audioInputDeviceId=test_mic
ota_wait_capturing RX 6000 20 || ota_fail "the receiving window captures no audio"
ota_wait_capturing TX 6000 20 || ota_fail "the sending window captures no audio"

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
pactl unload-module "$QUIET_MIC"; pactl unload-module "$QUIET_SINK"
echo "PASS: sent and received '$TEXT'"
