# Shared by the over-the-air tests (source it): a PulseAudio server with a null
# sink "test_sink" and its capture source "test_mic", an X display, and real
# Tallivo windows (tests/app/window_harness) that report what they show.
#
# Uses the server and display of tests/with-test-services.sh when PULSE_SERVER
# and DISPLAY are set, else starts its own. A missing program skips the test
# (exit 77), except under CI=true, where it fails.

BUILD_DIR="${BUILD_DIR:-build}"
HARNESS="$BUILD_DIR/tests/app/window_harness"
VARQ="$BUILD_DIR/tools/varq"
. "$(dirname "${BASH_SOURCE[0]}")/../support/pulse_server.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/rig_daemon.sh"
OTA_PIDS=()

ota_cleanup() {
  stop_test_processes OTA_PIDS
  [ -n "${OTA_DIR:-}" ] && rm -rf "$OTA_DIR"
  return 0
}
trap ota_cleanup EXIT

ota_fail() {
  echo "FAIL: $*" >&2
  [ -n "${OTA_DIR:-}" ] && tail -n 20 "$OTA_DIR"/*.log >&2 2>/dev/null
  exit 1
}

ota_skip() {
  [ "${CI:-}" = "true" ] && ota_fail "$* (a missing service fails under CI)"
  echo "SKIP: $*"
  exit 77
}

ota_require() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || ota_skip "$tool is not installed"; done
  [ -x "$HARNESS" ] || ota_fail "$HARNESS is not built (target window_harness)"
  [ -x "$VARQ" ] || ota_fail "$VARQ is not built (target varq)"
}

# A short private directory: the PulseAudio socket path must stay under 108 bytes.
OTA_DIR=$(mktemp -d /tmp/ota.XXXXXX)
chmod 700 "$OTA_DIR"

ota_start_pulseaudio() {
  if [ -n "${PULSE_SERVER:-}" ]; then
    pactl info >/dev/null 2>&1 || ota_skip "no PulseAudio server answers at $PULSE_SERVER"
    return 0
  fi
  start_test_pulseaudio "$OTA_DIR" OTA_PIDS || ota_fail "PulseAudio did not come up"
}

ota_start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    </dev/null 3>"$OTA_DIR/display" >"$OTA_DIR/xvfb.log" 2>&1 &
  OTA_PIDS+=($!)
  # Up to 30 s: on a loaded machine Xvfb may take seconds to find a free display.
  for _ in $(seq 1 1500); do [ -s "$OTA_DIR/display" ] && break; sleep 0.02; done
  [ -s "$OTA_DIR/display" ] || ota_fail "Xvfb did not come up"
  export DISPLAY=":$(tr -d '[:space:]' <"$OTA_DIR/display")"
}

ota_start_services() {
  ota_require pulseaudio pactl pacat paplay Xvfb
  ota_start_pulseaudio
  ota_start_display
  unset QT_QPA_PLATFORM  # the windows go on the X display, where real key events reach them
}

# ota_start_window NAME X Y [KEY=VALUE...]: a window with its own settings
# store holding the callsign T3ST, whose "Transceiver" group holds the given
# keys (device ids) and the answer to send by VOX with no rig, and its
# own data folder (OTA_DATA_HOME when set, to start again on another's).
# Sets ${NAME}_ID (X window id) and ${NAME}_PID.
ota_start_window() {
  local name=$1 x=$2 y=$3
  shift 3
  local config="$OTA_DIR/$name-config"
  mkdir -p "$config/Tallivo"
  {
    # A station that may send: a callsign, and sending by VOX with no rig answered.
    printf '[General]\ncallsign=T3ST\n\n'
    echo "[Transceiver]"
    echo "sendByVoxWithoutRig=true"
    local pair
    for pair in "$@"; do echo "${pair%%=*}=@ByteArray(${pair#*=})"; done
  } >"$config/Tallivo/Tallivo.conf"
  mkfifo "$OTA_DIR/$name.in"
  XDG_CONFIG_HOME="$config" XDG_DATA_HOME="${OTA_DATA_HOME:-$OTA_DIR/$name-data}" \
    "$HARNESS" --position "$x,$y" <"$OTA_DIR/$name.in" >"$OTA_DIR/$name.out" 2>"$OTA_DIR/$name.log" &
  OTA_PIDS+=($!)
  printf -v "${name}_PID" '%s' "$!"
  # Keep the command pipe open for the life of the test.
  local fd
  exec {fd}>"$OTA_DIR/$name.in"
  printf -v "${name}_FD" '%s' "$fd"
  # A sanitized build on a loaded machine may take many seconds to start.
  local deadline=$((SECONDS + 90))
  while ((SECONDS < deadline)); do grep -q '^ready ' "$OTA_DIR/$name.out" && break; sleep 0.05; done
  grep -q '^ready ' "$OTA_DIR/$name.out" || ota_fail "window $name did not start"
  printf -v "${name}_ID" '%s' "$(awk '/^ready /{print $2; exit}' "$OTA_DIR/$name.out")"
}

# ota_start_sender_and_receiver: window TX transmits into the sink and
# listens on a quiet source of its own; window RX, beside it, listens on the
# sink's capture source. A station that also decoded its own strong signal
# would do that on the window's thread while it plays, which a slow
# (sanitized) build on a busy machine cannot always keep up with.
ota_start_sender_and_receiver() {
  pactl load-module module-null-sink sink_name=quiet_sink rate=48000 \
    sink_properties=device.description=QuietSink >/dev/null || ota_fail "could not add a quiet sink"
  pactl load-module module-remap-source master=quiet_sink.monitor source_name=quiet_mic \
    source_properties=device.description=QuietMic >/dev/null || ota_fail "could not add a quiet source"
  ota_start_window TX 0 0 audioOutputDeviceId=test_sink audioInputDeviceId=quiet_mic
  ota_start_window RX 440 0 audioInputDeviceId=test_mic
  ota_wait_capturing RX 6000 20 || ota_fail "the receiving window captures no audio"
  ota_wait_capturing TX 6000 20 || ota_fail "the sending window captures no audio"
}

# ota_ask NAME COMMAND: sends COMMAND to the window and prints its answer lines
# without their tag. It waits for the answer as long as the window runs (at
# most OTA_ANSWER_SECONDS): bubbles, captions and heard first wait for the
# decoder to catch up, which a sanitized build on a loaded machine may take
# minutes to do.
OTA_ANSWER_SECONDS=${OTA_ANSWER_SECONDS:-480}
ota_ask() {
  local name=$1 command=$2 fd_var="${1}_FD" pid_var="${1}_PID"
  # Callers often run in a subshell ($(...), pipelines): keep the count of
  # questions in a file so that every question gets a tag of its own.
  local tag=$(($(cat "$OTA_DIR/tag" 2>/dev/null || echo 0) + 1))
  echo "$tag" >"$OTA_DIR/tag"
  echo "$command $tag" >&"${!fd_var}"
  local deadline=$((SECONDS + OTA_ANSWER_SECONDS))
  while ((SECONDS < deadline)); do
    if [ "$command" = bubbles ] || [ "$command" = captions ]; then
      grep -q "^$tag end$" "$OTA_DIR/$name.out" && break
    else
      grep -q "^$tag " "$OTA_DIR/$name.out" && break
    fi
    kill -0 "${!pid_var}" 2>/dev/null || break
    sleep 0.05
  done
  grep "^$tag " "$OTA_DIR/$name.out" | grep -v "^$tag end$" | sed "s/^$tag //"
}

# ota_wait_capturing NAME SAMPLES SECONDS: waits until the window's decoder has
# received at least SAMPLES captured samples (12 kHz), so that what is played
# from now on reaches it whole; a slow, sanitized build may take a while to
# start capture.
ota_wait_capturing() {
  local name=$1 wanted=$2 seconds=$3 samples _
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    read -r _ samples _ < <(ota_ask "$name" capture)
    ((${samples:-0} >= wanted)) && return 0
    sleep 0.1
  done
  return 1
}

# ota_wait_bubble NAME KIND TEXT SECONDS: waits until the window shows a bubble
# of that kind (sent or received) with exactly that text.
ota_wait_bubble() {
  local name=$1 kind=$2 text=$3 seconds=$4 start=$SECONDS
  while ((SECONDS - start < seconds)); do
    ota_ask "$name" bubbles | grep -qxF "$kind $text" && return 0
    sleep 0.1
  done
  return 1
}

# ota_type NAME TEXT: clicks into the window's input field and types TEXT and
# Return through the X server, as a user at the keyboard would.
ota_type() {
  local name=$1 text=$2 id_var="${1}_ID"
  local xy
  xy=$(ota_ask "$name" edit | awk '/^edit /{print $2, $3}')
  [ -n "$xy" ] || ota_fail "window $name did not say where its input field is"
  # shellcheck disable=SC2086
  xdotool mousemove --window "${!id_var}" $xy click 1
  xdotool type --delay 10 "$text"
  xdotool key Return
}
