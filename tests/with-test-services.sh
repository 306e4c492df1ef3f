#!/bin/bash
# with-test-services.sh CMD [ARGS...]
#
# Starts the services the tests talk to, runs CMD, stops them again:
#   - a private PulseAudio server with a null sink "test_sink" and a capture
#     source "test_mic" that records what is played into the sink;
#   - rigctld with hamlib's dummy rig (PTT through the rig) on a free loopback port;
#   - Xvfb on a free display.
# CMD sees XDG_RUNTIME_DIR, PULSE_SERVER, XDG_CONFIG_HOME (a private settings
# store), DISPLAY, RIG_PORT and RIGCTLD_LOG. The script exits with CMD's status.
set -u
now() { date +%s%N; }
ms() { echo $(( ($(now) - $1) / 1000000 )); }
PIDS=()
cleanup() {
  stop_test_processes PIDS
  [ -n "${RUNTIME:-}" ] && rm -rf "$RUNTIME"
  return 0
}
trap cleanup EXIT
fail() {
  echo "with-test-services: $*" >&2
  [ -n "${RUNTIME:-}" ] && tail -n 20 "$RUNTIME"/*.log >&2
  exit 1
}
. "$(dirname "${BASH_SOURCE[0]}")/support/pulse_server.sh"
. "$(dirname "${BASH_SOURCE[0]}")/support/rig_daemon.sh"

# The socket path $XDG_RUNTIME_DIR/pulse/native must stay under 108 bytes.
RUNTIME=$(mktemp -d /tmp/tallivo-rt.XXXXXX); chmod 700 "$RUNTIME"
export XDG_CONFIG_HOME="$RUNTIME/config"; mkdir -p "$XDG_CONFIG_HOME"
export XDG_DATA_HOME="$RUNTIME/data"; mkdir -p "$XDG_DATA_HOME"

T0=$(now)
start_test_pulseaudio "$RUNTIME" PIDS || fail "PulseAudio did not come up"
timeout 5 parec -d test_mic --raw --format=s16le --rate=12000 --channels=1 </dev/null 2>/dev/null \
  | head -c 2 >/dev/null
echo "with-test-services: PulseAudio up in $(ms "$T0") ms"

T0=$(now)
start_test_rigctld "$RUNTIME/rigctld.log" PIDS -P RIG -vvv -Z || fail "rigctld did not come up"
export RIG_PORT RIGCTLD_LOG="$RUNTIME/rigctld.log"
echo "with-test-services: rigctld up on 127.0.0.1:$RIG_PORT in $(ms "$T0") ms"

T0=$(now)
# -displayfd: Xvfb picks a free display number and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  </dev/null 3>"$RUNTIME/display" >"$RUNTIME/xvfb.log" 2>&1 &
PIDS+=($!)
# Up to 30 s: on a loaded machine Xvfb may take seconds to find a free display.
for _ in $(seq 1 1500); do [ -s "$RUNTIME/display" ] && break; sleep 0.02; done
[ -s "$RUNTIME/display" ] || fail "Xvfb did not come up"
export DISPLAY=":$(tr -d '[:space:]' < "$RUNTIME/display")"
echo "with-test-services: Xvfb up on $DISPLAY in $(ms "$T0") ms"

"$@"
RC=$?
[ $RC -ne 0 ] && tail -n 20 "$RUNTIME"/*.log >&2
exit $RC
