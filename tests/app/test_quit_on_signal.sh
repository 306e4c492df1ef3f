#!/bin/bash
# SIGTERM, SIGINT and SIGQUIT in the middle of a transmission close the real
# window the way File > Quit does: the audio stops and the transmitter is
# unkeyed before the program exits (PTT read back through rigctld). A second
# signal, while the program still waits for a stalled rig to confirm the
# unkeying, makes one bounded last attempt to unkey and ends it.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_quit_on_signal.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"

ota_start_services
ota_require xdotool rigctld rigctl

start_test_rigctld "$OTA_DIR/rigctld.log" OTA_PIDS -P RIG || ota_fail "rigctld did not come up"
RIGCTLD=${OTA_PIDS[-1]}
ptt() { rigctl -m 2 -r "127.0.0.1:$RIG_PORT" t 2>/dev/null; }

# Four frames, about 7.6 s on the air.
LINE="t3st de k1abc fn42"

# start_keyed NAME: a window that has keyed the transmitter for $LINE; sets PID.
start_keyed() {
  ota_start_window "$1" 0 0 audioOutputDeviceId=test_sink rigModel=2 \
    rigPort="127.0.0.1:$RIG_PORT" rigBaudRate=Default
  PID=${OTA_PIDS[-1]}
  ota_type "$1" "$LINE"
  local deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do [ "$(ptt)" = 1 ] && return 0; sleep 0.05; done
  ota_fail "window $1 did not key the transmitter"
}

# wait_exit PID SECONDS: waits for the process to end; sets STATUS. Not in a
# subshell: only this shell can collect the status of its own child, which
# it keeps once the child has ended.
# Read from one look at the process table: the shell may reap the child
# between a kill -0 and a ps.
running() {
  local state
  state=$(ps -o stat= -p "$1" | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}
wait_exit() {
  local pid=$1 deadline=$((SECONDS + $2))
  while running "$pid" && ((SECONDS < deadline)); do sleep 0.05; done
  running "$pid" && return 1
  wait "$pid"
  STATUS=$?
}

for SIGNAL in TERM INT QUIT; do
  start_keyed "W$SIGNAL"
  kill -"$SIGNAL" "$PID"
  wait_exit "$PID" 20 || ota_fail "SIG$SIGNAL did not end the program"
  [ "$STATUS" = 0 ] || ota_fail "SIG$SIGNAL: the program exited with status $STATUS"
  [ "$(ptt)" = 0 ] || ota_fail "SIG$SIGNAL: PTT is still on after the program exited"
  echo "SIG$SIGNAL mid-transmission: orderly exit, PTT off"
done

# The rig stalls, so the orderly exit waits for it; a second signal ends that
# wait after one last attempt to unkey, which the stalled rig cannot answer.
start_keyed SECOND
kill -STOP "$RIGCTLD"
kill -TERM "$PID"
sleep 1  # a program that did not wait for the rig would have gone at once
kill -0 "$PID" 2>/dev/null || { kill -CONT "$RIGCTLD"; ota_fail "the program did not wait for the stalled rig"; }
T0=$SECONDS
kill -TERM "$PID"
# Well inside the 30 s the orderly exit would keep trying for.
wait_exit "$PID" 15 || { kill -CONT "$RIGCTLD"; ota_fail "a second SIGTERM did not end the program"; }
kill -CONT "$RIGCTLD"
echo "second SIGTERM: exit after $((SECONDS - T0)) s, status $STATUS"
[ "$STATUS" = 143 ] || ota_fail "second SIGTERM: status $STATUS, not 143"
grep -q "one last attempt to unkey the transmitter" "$OTA_DIR/SECOND.log" ||
  ota_fail "second SIGTERM: no last attempt to unkey; the window said: $(cat "$OTA_DIR/SECOND.log")"
grep -q "PTT off could not be confirmed" "$OTA_DIR/SECOND.log" ||
  ota_fail "second SIGTERM: the stalled rig's unkeying was not told as unconfirmed"
rigctl -m 2 -r "127.0.0.1:$RIG_PORT" T 0 >/dev/null 2>&1
echo "PASS: signals quit in order, PTT off; a second signal unkeys once more and exits"
