#!/bin/bash
# The window's capture comes back by itself: the test's own PulseAudio server
# is killed and restarted on the same socket, and separately the capture
# source is unloaded and loaded again, while one window runs. Each time the
# window says it gets no audio, and a message played after the source's return
# becomes a received bubble, with no restart of the program and at most a few
# lines on its standard error.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_capture_recovery.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"
ota_require pulseaudio pactl pacat paplay Xvfb
unset PULSE_SERVER  # a server of its own: this test kills it
SERVER_PIDS=()
start_test_pulseaudio "$OTA_DIR" SERVER_PIDS || ota_fail "PulseAudio did not come up"
OTA_PIDS+=("${SERVER_PIDS[@]}")
# A display of its own too: keys and clicks of tests running beside it must
# not reach its window.
unset DISPLAY
ota_start_display
unset QT_QPA_PLATFORM

for text in "cq de t3st" "de t3st k"; do
  "$VARQ" encode --rate 12000 -o "$OTA_DIR/${text// /_}.wav" "$text" >/dev/null \
    || ota_fail "varq encode failed"
done

ota_start_window RX 0 0 audioInputDeviceId=test_mic
ota_wait_capturing RX 6000 20 || ota_fail "the window captures no audio"

samples_now() { ota_ask RX capture | awk '{print $2}'; }

# wait_status PATTERN SECONDS: until the window's capture status matches.
wait_status() {
  local pattern=$1 deadline=$((SECONDS + $2)) shown
  while ((SECONDS < deadline)); do
    shown=$(ota_ask RX status | sed 's/^status //; s/^status$//')
    [[ "$shown" =~ $pattern ]] && return 0
    sleep 0.2
  done
  echo "the window's capture status reads: '$shown'" >&2
  return 1
}

# back_and_received CASE TEXT: capture resumes within a few seconds of the
# source's return, and a message played then is received.
back_and_received() {
  local what=$1 text=$2 start=$SECONDS before
  before=$(samples_now)
  ota_wait_capturing RX $((before + 6000)) 8 || ota_fail "$what: capture did not resume within 8 s"
  echo "$what: capture resumed within $((SECONDS - start)) s"
  wait_status '^$' 2 || ota_fail "$what: the status line stays after audio came back"
  paplay -d test_sink --volume=32768 "$OTA_DIR/${text// /_}.wav" </dev/null \
    >>"$OTA_DIR/paplay.log" 2>&1 || ota_fail "paplay failed"
  local upper=${text^^}
  ota_wait_bubble RX received "$upper" 30 || {
    ota_ask RX bubbles >&2
    ota_fail "$what: no received bubble '$upper'"
  }
  echo "$what: received '$upper'"
}

# 1. The sound server dies and comes back on the same socket.
kill "${SERVER_PIDS[@]}"
wait "${SERVER_PIDS[@]}" 2>/dev/null
wait_status '^No audio from TestMic, retrying' 6 || ota_fail "no word of the lost audio"
sleep 2  # several attempts fail while the server is away
SERVER_PIDS=()
start_test_pulseaudio "$OTA_DIR" SERVER_PIDS || ota_fail "PulseAudio did not come back"
OTA_PIDS+=("${SERVER_PIDS[@]}")
back_and_received "server restarted" "cq de t3st"

# 2. Every capture source goes away and comes back.
MODULE=$(pactl list short modules | awk '$2 == "module-remap-source" {print $1}')
[ -n "$MODULE" ] || ota_fail "no capture source module to unload"
pactl unload-module "$MODULE" || ota_fail "unloading the capture source failed"
wait_status '^No audio from TestMic, retrying' 6 || ota_fail "no word of the lost source"
sleep 2
pactl load-module module-remap-source master=test_sink.monitor source_name=test_mic \
  source_properties=device.description=TestMic >/dev/null || ota_fail "reloading the source failed"
back_and_received "source reloaded" "de t3st k"

LINES=$(wc -l <"$OTA_DIR/RX.log")
[ "$LINES" -le 4 ] || ota_fail "the window wrote $LINES lines on standard error: $(head -n 8 "$OTA_DIR/RX.log")"
echo "PASS: capture recovered twice; $LINES lines on standard error"
