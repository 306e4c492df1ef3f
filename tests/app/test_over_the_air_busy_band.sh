#!/bin/bash
# A crowded band over the air: ten stations at once, each sending three
# messages back to back at its own frequency, over noise, played into the null
# sink while a Tallivo window listens. The decoder runs on its own thread and
# is busy for most of it; the capture must still lose no audio: the samples
# the window's decoder received over the run match the time that passed. The
# window must also show what the decoder finds in what it heard: exactly the
# messages `varq decode` gives on the samples the window recorded, and at
# least half of those sent among them. The band's noise is seeded (sox -R), so
# what the decoder makes of the band itself, nothing that was not sent and
# most of what was, holds on every run; what the window hears of it shifts
# with where its capture began, so the window is held to its own recording.
#
# Run on its own: BUILD_DIR=build bash tests/app/test_over_the_air_busy_band.sh
set -u
. "$(dirname "$0")/over_the_air_lib.sh"

ota_start_services
ota_require sox

RATE=12000
CALLS=(K1ABC W9XYZ DL1ABC G4XYZ JA1QRP VK2DEF PY2GHI F5JKL EA3MNO OH2PQR)
LOCATORS=(FN42 EN61 JO31 IO91 PM95 QF56 GG66 JN18 IN80 KP20)
declare -A SENT
MIX=()
sox -R -n -r "$RATE" -c 1 -b 16 "$OTA_DIR/gap.wav" trim 0 0.5
for v in $(seq 0 9); do
  # Hz: ten stations 60 Hz apart, all inside the 1200-1800 Hz the decoder searches
  f0=$((1210 + v * 60))
  start=$(awk -v v="$v" 'BEGIN { printf "%.2f", v * 0.37 }')  # s: staggered starts
  parts=()
  texts=("CQ ${CALLS[v]} ${LOCATORS[v]}" "T3ST ${CALLS[v]} ${LOCATORS[v]}" "T3ST ${CALLS[v]} RR73")
  for m in 0 1 2; do
    "$VARQ" encode --rate "$RATE" --f0 "$f0" -o "$OTA_DIR/v$v-$m.wav" "${texts[m]}" \
      >"$OTA_DIR/text" || ota_fail "varq encode failed"
    SENT["$(cat "$OTA_DIR/text")"]=1
    parts+=("$OTA_DIR/v$v-$m.wav")
  done
  # one station: its three messages with half a second between them, after its start
  sox -R "${parts[0]}" "$OTA_DIR/gap.wav" "${parts[1]}" "$OTA_DIR/gap.wav" "${parts[2]}" \
    "$OTA_DIR/station$v.wav" pad "$start" || ota_fail "sox could not build station $v"
  MIX+=(-v 0.08 "$OTA_DIR/station$v.wav")
done
sox -R -n -r "$RATE" -c 1 -b 16 "$OTA_DIR/noise.wav" synth 20 whitenoise vol 0.03
sox -R -m "${MIX[@]}" -v 1 "$OTA_DIR/noise.wav" "$OTA_DIR/band.wav" || ota_fail "sox could not mix the band"
BAND_SECONDS=$(soxi -D "$OTA_DIR/band.wav")
printf '%s\n' "${!SENT[@]}" >"$OTA_DIR/sent"

# count_decoded FILE: reads `varq decode` lines (time, frequency, SNR, text,
# and after a tab its marks such as "start lost")
# and sets WHOLE, the messages sent, and OTHERS; with a second argument
# `strict`, every other message must be a piece of a sent one (a message
# whose first frames were lost shows only the part that was heard).
count_decoded() {
  WHOLE=0
  OTHERS=0
  local text piece
  while read -r _ _ _ text; do
    text=${text%%$'\t'*}
    if [ -n "${SENT[$text]:-}" ]; then
      WHOLE=$((WHOLE + 1))
      continue
    fi
    OTHERS=$((OTHERS + 1))
    [ "${2:-}" = strict ] || continue
    while read -r piece; do
      grep -qF -- "$piece" "$OTA_DIR/sent" || ota_fail "the decoder finds what nobody sent in $1: '$text'"
    done < <(sed 's/ \.\.\. /\n/g' <<<"$text")
  done <"$1"
}
"$VARQ" decode "$OTA_DIR/band.wav" >"$OTA_DIR/band.decoded" || ota_fail "varq decode failed on the band"
count_decoded "$OTA_DIR/band.decoded" strict
echo "the band as sent: $WHOLE of ${#SENT[@]} messages decoded whole and $OTHERS in part"
((WHOLE >= ${#SENT[@]} / 2)) || ota_fail "only $WHOLE of ${#SENT[@]} messages decoded from the band"

ota_start_window RX 0 0 audioInputDeviceId=test_mic
sleep 1  # capture running steadily
read -r _ SAMPLES0 MS0 < <(ota_ask RX capture)
[ -n "${MS0:-}" ] || ota_fail "the window did not answer"
paplay -d test_sink "$OTA_DIR/band.wav" </dev/null >"$OTA_DIR/paplay.log" 2>&1 || ota_fail "paplay failed"
# Audio still waiting in the capture's buffers while the decoder works arrives
# later; audio that was lost never does. So read again until the count has
# caught up with the time, for as long as ten seconds.
ALLOWED=$((RATE / 4))  # samples (0.25 s) that may sit in the capture's buffers at a reading
for _ in $(seq 1 10); do
  sleep 1
  read -r _ SAMPLES1 MS1 < <(ota_ask RX capture)
  [ -n "${MS1:-}" ] || ota_fail "the window did not answer"
  EXPECTED=$(((MS1 - MS0) * RATE / 1000))
  GOT=$((SAMPLES1 - SAMPLES0))
  DIFF=$((GOT > EXPECTED ? GOT - EXPECTED : EXPECTED - GOT))
  ((DIFF <= ALLOWED)) && break
done
echo "band of ${BAND_SECONDS} s: $GOT samples received in $((MS1 - MS0)) ms (expected $EXPECTED)"
((DIFF <= ALLOWED)) || ota_fail "capture lost or gained $DIFF samples (allowed $ALLOWED)"

# Every sample the window's decoder received, decoded again offline: the
# window must show exactly those messages. The band's last frames are decoded
# once a window of audio after them has arrived: wait for three seconds of it.
END_SAMPLES=$((GOT + 3 * RATE))
ota_wait_capturing RX $((SAMPLES0 + END_SAMPLES)) 30 || ota_fail "the capture stopped after the band"
read -r _ HEARD RECEIVED < <(ota_ask RX "heard $OTA_DIR/heard.raw")
[[ "${HEARD:-x}" =~ ^[0-9]+$ && "${RECEIVED:-x}" =~ ^[0-9]+$ ]] || ota_fail "the window did not save what it heard: $HEARD $RECEIVED"
((HEARD == RECEIVED)) || ota_fail "the window recorded $HEARD samples but its decoder received $RECEIVED"
sox -R -t raw -r "$RATE" -e signed -b 16 -c 1 "$OTA_DIR/heard.raw" "$OTA_DIR/heard.wav" \
  || ota_fail "sox could not read what the window heard"
"$VARQ" decode "$OTA_DIR/heard.wav" >"$OTA_DIR/heard.decoded" || ota_fail "varq decode failed on what the window heard"
cut -d ' ' -f 4- "$OTA_DIR/heard.decoded" | cut -f 1 | sort >"$OTA_DIR/expected"
ota_ask RX bubbles >"$OTA_DIR/bubbles"
! grep -v '^received ' "$OTA_DIR/bubbles" >&2 || ota_fail "unexpected bubbles (above)"
sed 's/^received //' "$OTA_DIR/bubbles" | sort >"$OTA_DIR/shown"
diff "$OTA_DIR/expected" "$OTA_DIR/shown" >"$OTA_DIR/difference" || {
  cat "$OTA_DIR/difference" >&2
  ota_fail "the window does not show what the decoder finds in what it heard (< decoder, > window)"
}
count_decoded "$OTA_DIR/heard.decoded"
echo "the window heard $HEARD samples and shows $WHOLE of ${#SENT[@]} messages whole and $OTHERS others"
((WHOLE >= ${#SENT[@]} / 2)) || ota_fail "only $WHOLE of ${#SENT[@]} messages decoded from what the window heard"
echo "PASS: no audio lost while decoding a crowded band, and the window shows what the decoder finds"
