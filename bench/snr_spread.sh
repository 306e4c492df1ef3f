#!/bin/bash
# How much `varq decode`'s SNR reading of one seeded signal moves with where
# the message starts in the stream and with a trip through 48 kHz, as the
# capture path gives it: the spread behind the 1 dB the over-the-air traffic
# test allows between the window's caption and `varq decode` of what it heard.
#
#   bash bench/snr_spread.sh [BUILD_DIR]
set -eu
BUILD_DIR="${1:-build}"
MAKE_SIGNAL="$BUILD_DIR/tests/app/make_test_signal"
VARQ="$BUILD_DIR/tools/varq"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Start offsets in samples at 12 kHz: across an analysis window, primes so
# that no two share a phase of a symbol.
OFFSETS="0 101 257 499 733 1009 1511 2003 2531 3001 4099 5003 6007 7001"

snr_of() { "$VARQ" decode --json "$1" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["snr"])'; }

echo "SNR read by varq decode (dB in 2500 Hz) of the traffic test's signals"
echo "  made  Hz    file   over ${OFFSETS// /,} samples in, at 12 and through 48 kHz: min  max  spread"
while read -r snr hz text; do
  wav="$WORK/s$snr.wav"
  "$MAKE_SIGNAL" "$wav" "$text" "$hz" "$snr" 0 "$((100 - snr))"
  readings=()
  for pad in $OFFSETS; do
    sox "$wav" "$WORK/p.wav" pad "${pad}s" 0
    sox "$WORK/p.wav" -r 48000 "$WORK/p48.wav"
    readings+=("$(snr_of "$WORK/p.wav")" "$(snr_of "$WORK/p48.wav")")
  done
  python3 - "$snr" "$hz" "$(snr_of "$wav")" "${readings[@]}" <<'PY'
import sys
made, hz, file = sys.argv[1], sys.argv[2], float(sys.argv[3])
r = [float(x) for x in sys.argv[4:]]
print(f"  {made:>4}  {hz}  {file:5.1f}   {len(r)} readings: {min(r):5.1f} {max(r):5.1f}  {max(r) - min(r):4.1f}")
PY
done <<'LEVELS'
-5 1650 CQ K1ABC FN42
-10 1503 K1ABC DE T3ST
-14 1497 T3ST 599 FN42
LEVELS
