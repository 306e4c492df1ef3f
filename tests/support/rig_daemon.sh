# The tests' private rig daemon (source it):
#
#   start_test_rigctld LOG PIDS_ARRAY [rigctld options...]
#       starts rigctld with hamlib's dummy rig on a free loopback port, logging
#       to LOG, appends its process to the array named PIDS_ARRAY and sets
#       RIG_PORT; returns 1 when no daemon of its own comes up.
#
# The port is drawn at random and taken only when the daemon that answers on
# it is still ours: two test runs side by side could otherwise pick the same
# port, one daemon fail to bind, and its run talk to the other's rig.
start_test_rigctld() {
  local log="$1"
  local -n started="$2"
  shift 2
  local attempt port pid
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    rigctld -m 1 -T 127.0.0.1 -t "$port" "$@" </dev/null >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      if rigctl -m 2 -r "127.0.0.1:$port" f >/dev/null 2>&1; then
        # A daemon that could not bind exits at once; one that answers and
        # still runs a moment later is ours.
        sleep 0.1
        if kill -0 "$pid" 2>/dev/null; then
          started+=("$pid")
          RIG_PORT=$port
          return 0
        fi
        break
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  return 1
}
