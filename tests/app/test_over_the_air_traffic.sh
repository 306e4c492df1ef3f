#!/bin/bash
# Through PulseAudio and the real window: messages made at known SNRs and
# frequencies over noise are shown with captions giving their time, an SNR
# within 1 dB of what `varq decode --json` reads from the audio the window
# heard (recorded from the same capture source beside it), and their
# frequency within 2 Hz; `varq decode` of the seeded file itself reads within
# 2 dB of the level it was made at. The reference is the recording, not the
# file: a playback that stutters on a loaded machine changes what both hear.
# The reading's own spread over start offsets and resampling is
# `bench/snr_spread.sh` (0.1 dB). A message the window sends comes back through the sink's capture
# source and is logged as an echo, not shown as received. The window is then
# killed with SIGKILL: the traffic log holds every message it had shown, and
# a window started again on the same data folder shows them all again, with
# the same captions.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_over_the_air_traffic.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"
MAKE_SIGNAL="$BUILD_DIR/tests/app/make_test_signal"

ota_start_services
ota_require xdotool python3
[ -x "$MAKE_SIGNAL" ] || ota_fail "$MAKE_SIGNAL is not built (target make_test_signal)"

DATA="$OTA_DIR/station-data"
LOG="$DATA/Tallivo/Tallivo/traffic.log"
OTA_DATA_HOME="$DATA" ota_start_window RX 0 0 audioInputDeviceId=test_mic \
  audioOutputDeviceId=test_sink
ota_wait_capturing RX 6000 20 || ota_fail "the window captures no audio"

# caption_of NAME TEXT: the caption of the window's bubble with TEXT.
caption_of() {
  local index
  index=$(ota_ask "$1" bubbles | grep -nxF "received $2" | head -1 | cut -d: -f1)
  [ -n "$index" ] && ota_ask "$1" captions | sed -n "${index}p" | sed 's/^received //'
}

# SNR dB, frequency Hz and text; levels across the decoder's range, in the
# narrow and the wide search bands.
while read -r snr hz text; do
  wav="$OTA_DIR/signal$snr.wav"
  "$MAKE_SIGNAL" "$wav" "$text" "$hz" "$snr" 0 "$((100 - snr))" || ota_fail "make_test_signal failed"
  made=$("$VARQ" decode --json "$wav" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["snr"])') \
    || ota_fail "varq decode found nothing in $wav"
  python3 -c "import sys; sys.exit(abs($made - $snr) > 2)" \
    || ota_fail "varq decode reads $made dB from a file made at $snr dB"
  heard="$OTA_DIR/heard$snr.wav"
  parec -d test_mic --rate=12000 --channels=1 --format=s16le --file-format=wav "$heard" \
    </dev/null >>"$OTA_DIR/parec.log" 2>&1 &
  PAREC=$!
  OTA_PIDS+=("$PAREC")
  sleep 0.5  # the recording under way before the message starts
  started=$(date -u +%s.%N)
  paplay -d test_sink --volume=65536 "$wav" </dev/null >>"$OTA_DIR/paplay.log" 2>&1 \
    || ota_fail "paplay failed"
  ota_wait_bubble RX received "$text" 60 || {
    ota_ask RX bubbles >&2
    ota_fail "no received bubble '$text' at $snr dB"
  }
  sleep 0.5
  kill -INT "$PAREC"
  wait "$PAREC" 2>/dev/null
  reference=$("$VARQ" decode --json "$heard" | python3 -c '
import json, sys
found = [json.loads(l) for l in sys.stdin if json.loads(l)["text"] == sys.argv[1]]
print(found[0]["snr"])' "$text") || ota_fail "varq decode found no '$text' in the recording $heard"
  caption=$(caption_of RX "$text")
  echo "$snr dB, $hz Hz: '$caption' (varq decode --json: $made dB from the file, $reference dB from what was heard)"
  # The message starts 1 s into the file.
  python3 - "$caption" "$snr" "$hz" "$reference" "$started" <<'PY' || ota_fail "caption '$caption' for $snr dB at $hz Hz"
import re, sys, datetime
caption, snr, hz, reference, started = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
m = re.fullmatch(r"(\d\d):(\d\d):(\d\d) · ([−+]?\d+) dB · (\d+) Hz", caption)
assert m, "caption format"
shown_snr = float(m.group(4).replace("−", "-"))
assert abs(shown_snr - reference) <= 1, f"SNR {shown_snr}, varq decode of what was heard {reference}"
assert abs(int(m.group(5)) - hz) <= 2, f"frequency {m.group(5)} for {hz}"
start = datetime.datetime.fromtimestamp(started + 1.0, datetime.timezone.utc)
shown = start.replace(hour=int(m.group(1)), minute=int(m.group(2)), second=int(m.group(3)), microsecond=0)
gap = abs((shown - start).total_seconds()) % 86400
assert min(gap, 86400 - gap) <= 2, f"time {caption[:8]} for {start.time()}"
PY
done <<'LEVELS'
-5 1650 CQ K1ABC FN42
-10 1503 K1ABC DE T3ST
-14 1497 T3ST 599 FN42
LEVELS

# Our own transmission, heard back through the loopback.
ota_type RX "k1abc de t3st 73"
ota_wait_bubble RX sent "K1ABC DE T3ST 73" 10 || ota_fail "no sent bubble"
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  grep -qP '\tECHO\t.*\tK1ABC DE T3ST 73$' "$LOG" 2>/dev/null && break
  sleep 0.1
done
grep -qP '\tECHO\t.*\tK1ABC DE T3ST 73$' "$LOG" || ota_fail "the echo was not logged"
ota_ask RX bubbles | grep -qxF "received K1ABC DE T3ST 73" && ota_fail "the echo is shown as received"

BUBBLES=$(ota_ask RX bubbles)
CAPTIONS=$(ota_ask RX captions)
kill -KILL "$RX_PID"
wait "$RX_PID" 2>/dev/null

# Every message shown is in the log, as sent or received.
while read -r kind text; do
  tag=RX; [ "$kind" = sent ] && tag=TX
  grep -qP "\t$tag\t.*\t\Q$text\E$" "$LOG" || ota_fail "'$kind $text' is not in the log"
done <<<"$BUBBLES"
[ "$(grep -cP '\t(RX|TX)\t' "$LOG")" -eq "$(wc -l <<<"$BUBBLES")" ] || ota_fail "log and chat differ"

OTA_DATA_HOME="$DATA" ota_start_window AGAIN 0 0 audioInputDeviceId=test_mic
[ "$(ota_ask AGAIN bubbles)" = "$BUBBLES" ] || ota_fail "after a restart the chat shows: $(ota_ask AGAIN bubbles)"
[ "$(ota_ask AGAIN captions)" = "$CAPTIONS" ] || ota_fail "after a restart the captions are: $(ota_ask AGAIN captions)"
echo "PASS: captions, echo, log after SIGKILL and the conversation after a restart"
