# The one private PulseAudio server of the tests, in two forms:
#
#   . pulse_server.sh; start_test_pulseaudio DIR PIDS_ARRAY
#       for the test scripts: starts it in the background, appends the
#       processes it starts to the array named PIDS_ARRAY.
#   bash pulse_server.sh DIR
#       for the C++ tests (test_services::PulseServer): starts it, prints
#       "ready" once clients can connect, and keeps it until SIGTERM, which
#       stops it and ends the script.
#
# stop_test_processes PIDS_ARRAY stops the processes in the array, newest
# first, and waits for each; every script that sources this file stops what
# it started with it.
#
# The server's socket lives in DIR (keep the path short: DIR/pulse/native must
# stay under 108 bytes). It has a null sink "test_sink" and a capture source
# "test_mic" that records what is played into the sink, plus a stream that
# keeps the sink in low-latency mode so that capture data flows at once. The
# function exports XDG_RUNTIME_DIR and PULSE_SERVER, logs to
# DIR/pulseaudio.log, and returns 1 when the server does not come up.
start_test_pulseaudio() {
  local dir="$1"
  local -n started="$2"
  export XDG_RUNTIME_DIR="$dir"
  export PULSE_SERVER="unix:$dir/pulse/native"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --realtime=no --high-priority=no --log-target=stderr --log-level=error \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=test_sink rate=48000 sink_properties=device.description=TestSink" \
    --load="module-remap-source master=test_sink.monitor source_name=test_mic source_properties=device.description=TestMic" \
    </dev/null >"$dir/pulseaudio.log" 2>&1 &
  started+=($!)
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null 2>&1 || return 1
  pacat --playback --raw --format=s16le --rate=48000 --channels=1 --latency-msec=20 \
    -d test_sink /dev/zero </dev/null >"$dir/keepalive.log" 2>&1 &
  started+=($!)
  # The null sink takes up the low latency only at its next wake-up (up to
  # about 2 s later); a suspend and resume once the stream is connected
  # applies it at once.
  for _ in $(seq 1 100); do [ -n "$(pactl list short sink-inputs)" ] && break; sleep 0.02; done
  pactl suspend-sink test_sink 1
  pactl suspend-sink test_sink 0
  return 0
}

stop_test_processes() {
  local -n pids="$1"
  local i
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[i]}" 2>/dev/null; done
  for i in "${pids[@]}"; do wait "$i" 2>/dev/null; done
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  PULSE_PIDS=()
  trap 'stop_test_processes PULSE_PIDS; exit 0' TERM INT HUP
  if ! start_test_pulseaudio "${1:?runtime directory}" PULSE_PIDS; then
    tail -n 20 "$1/pulseaudio.log" >&2
    stop_test_processes PULSE_PIDS
    exit 1
  fi
  echo ready
  # A signal interrupts the wait and runs the trap.
  wait
  stop_test_processes PULSE_PIDS
fi
