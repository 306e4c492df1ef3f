#!/usr/bin/env bash
# varq decode driven as a user would: files written by varq encode and sox,
# at 12 kHz and other rates, text and JSON output, diagnostics, bad files,
# a file longer than the decoder's 600-second buffer and a folder of a
# thousand files.
set -u
VARQ="${BUILD_DIR:?}/tools/varq"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

"$VARQ" encode --rate 12000 -o cq12.wav "CQ 0A1BC CQ" >/dev/null
"$VARQ" encode -o hello48.wav "HELLO WORLD" >/dev/null
"$VARQ" encode --rate 12000 -o quote.wav 'SAY "HI"' >/dev/null
# -D: no dither, so that silence is all zeros.
sox -D -n -r 12000 -b 16 -c 1 pad.wav trim 0 1.3
sox pad.wav cq12.wav padded12.wav
# 44.1 kHz, two channels (the message in the first), 2.1 s in.
sox hello48.wav -r 44100 padded44.wav pad 2.1 0
sox padded44.wav other44.wav synth sine 700 vol 0.5
sox -M padded44.wav other44.wav stereo44.wav

# One file: "TIME FREQ SNR TEXT", times on the file's own timeline; a
# noiseless signal reads about 15 dB, what the frame's own tone leakage leaves.
expect_eq "$("$VARQ" decode cq12.wav)" "0.00 1500.0 16 CQ 0A1BC CQ" "12 kHz file"
expect_eq "$("$VARQ" decode padded12.wav)" "1.30 1500.0 16 CQ 0A1BC CQ" "message 1.3 s in"
expect_eq "$("$VARQ" decode stereo44.wav)" "2.10 1500.0 17 HELLO WORLD" "resampled stereo file"

# Several files: each line begins with the file's name.
out=$("$VARQ" decode cq12.wav hello48.wav)
expect_eq "$out" "cq12.wav: 0.00 1500.0 16 CQ 0A1BC CQ
hello48.wav: 0.00 1500.0 17 HELLO WORLD" "two files"

# JSON: one object a line; the double quote survives.
json=$("$VARQ" decode --json quote.wav padded12.wav)
python3 - "$json" <<'PY' || fail "JSON output"
import json, sys
lines = [json.loads(l) for l in sys.argv[1].splitlines()]
snrs = [line.pop("snr") for line in lines]
assert all(10 <= snr <= 25 for snr in snrs), snrs
assert lines == [
    {"time": 0.0, "frequency": 1500.0, "text": 'SAY "HI"', "incomplete": False,
     "start_lost": False, "file": "quote.wav"},
    {"time": 1.3, "frequency": 1500.0, "text": "CQ 0A1BC CQ", "incomplete": False,
     "start_lost": False, "file": "padded12.wav"},
], lines
PY

# Diagnostics go to standard error; standard output stays the same.
"$VARQ" decode --verbose 1 padded12.wav >out.txt 2>err.txt
expect_eq "$(cat out.txt)" "1.30 1500.0 16 CQ 0A1BC CQ" "stdout with --verbose"
grep -q "1500.0.*CQ 0A1BC CQ" err.txt || fail "no diagnostic line on stderr"
"$VARQ" decode --verbose 0 padded12.wav 2>&1 >/dev/null | grep -qx "1500  CQ 0A1BC CQ" \
  || fail "verbosity 0 line"

# Across the 600-second buffer clear: the time is the file's.
sox -D -n -r 12000 -b 16 -c 1 long.wav trim 0 605.5
sox long.wav cq12.wav long_cq.wav
expect_eq "$("$VARQ" decode long_cq.wav)" "605.50 1500.0 16 CQ 0A1BC CQ" "message after 600 s"

# Bad files: nothing decoded from them, the others still are, status 1.
echo "not audio" >text.wav
sox -D -n -r 12000 -b 16 -c 1 one.wav trim 0 1s
sox -D -n -r 12000 -b 16 -c 1 zero.wav trim 0 0
sox -n -r 12000 -b 16 -c 1 noise.wav synth 5 whitenoise vol 0.3
out=$("$VARQ" decode text.wav missing.wav cq12.wav 2>err.txt); status=$?
expect_eq "$status" "1" "status with unreadable files"
expect_eq "$out" "cq12.wav: 0.00 1500.0 16 CQ 0A1BC CQ" "good file among bad ones"
grep -q "text.wav" err.txt || fail "unreadable file not named"
grep -q "missing.wav" err.txt || fail "missing file not named"
out=$("$VARQ" decode one.wav zero.wav noise.wav); status=$?
expect_eq "$status:$out" "0:" "files of 0 and 1 sample and noise"

# Files the decoder cannot take: one plain line each, saying what is wrong,
# status 1. wav_header RATE FILE writes a 16-bit mono WAV of 100 samples
# whose header states RATE.
wav_header() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
rate, data = int(sys.argv[1]), b"\0\0" * 100
fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[2], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
}
mkdir folder.wav
for rate in 0 1 46 7999 192001 4000000; do wav_header "$rate" "rate$rate.wav"; done
rates="files at 8000 to 192000 Hz"
while IFS='|' read -r file message; do
  "$VARQ" decode "$file" >out.txt 2>err.txt; status=$?
  expect_eq "$status:$(cat out.txt)" "1:" "status and output for $file"
  expect_eq "$(cat err.txt)" "varq decode: $message" "message for $file"
done <<CASES
folder.wav|folder.wav is a directory, not a sound file
rate0.wav|cannot decode rate0.wav: its sample rate is 0 Hz; varq decode reads $rates
rate1.wav|cannot decode rate1.wav: its sample rate is 1 Hz; varq decode reads $rates
rate46.wav|cannot decode rate46.wav: its sample rate is 46 Hz; varq decode reads $rates
rate7999.wav|cannot decode rate7999.wav: its sample rate is 7999 Hz; varq decode reads $rates
rate192001.wav|cannot decode rate192001.wav: its sample rate is 192001 Hz; varq decode reads $rates
rate4000000.wav|cannot decode rate4000000.wav: its sample rate is 4000000 Hz; varq decode reads $rates
missing.wav|cannot read missing.wav: there is no such file
text.wav|cannot read text.wav: not a sound file libsndfile can read (Format not recognised.)
CASES
# A FIFO is read once: a writer that sent something that is not sound and
# closed gets the plain error, not a second open waiting for a new writer.
mkfifo fifo.wav
(cat text.wav >fifo.wav &)
timeout 20 "$VARQ" decode fifo.wav >out.txt 2>err.txt; status=$?
expect_eq "$status:$(cat out.txt)" "1:" "status and output for a FIFO of text"
expect_eq "$(cat err.txt)" \
  "varq decode: cannot read fifo.wav: not a sound file libsndfile can read (Format not recognised.)" \
  "message for a FIFO of text"
# A FIFO carrying a sound file decodes as the file does.
(cat cq12.wav >fifo.wav &)
expect_eq "$(timeout 20 "$VARQ" decode fifo.wav)" "0.00 1500.0 16 CQ 0A1BC CQ" "sound through a FIFO"
# The lowest and highest rates it takes (rate:SNR; a noiseless file's SNR is
# what the leakage between the tones leaves, and resampling changes that).
for case in 8000:16 192000:17; do
  rate=${case%%:*}
  sox hello48.wav -r "$rate" "hello$rate.wav" vol 0.5
  expect_eq "$("$VARQ" decode "hello$rate.wav")" "0.00 1500.0 ${case##*:} HELLO WORLD" "file at $rate Hz"
done

# Usage.
"$VARQ" decode --help | grep -q "usage: varq decode" || fail "--help"
"$VARQ" decode --bogus cq12.wav >/dev/null 2>&1; expect_eq "$?" "2" "bad option"
"$VARQ" decode --verbose x cq12.wav >/dev/null 2>&1; expect_eq "$?" "2" "bad verbosity"
"$VARQ" decode >/dev/null 2>&1; expect_eq "$?" "2" "no file"

# A folder of a thousand short files in one run (mostly silent, to keep it
# quick; a decoder run over a silent window ends at once).
mkdir many
sox -D -n -r 12000 -b 16 -c 1 quiet.wav trim 0 0.2
sox -n -r 12000 -b 16 -c 1 hiss.wav synth 0.2 whitenoise vol 0.05
for i in $(seq -w 1 999); do cp quiet.wav "many/f$i.wav"; done
for i in 100 200 300 400 600 700 800 900; do cp hiss.wav "many/f$i.wav"; done
cp cq12.wav many/f500.wav
cp cq12.wav many/f1000.wav
out=$("$VARQ" decode many/*.wav); status=$?
expect_eq "$status" "0" "thousand files status"
expect_eq "$out" "many/f1000.wav: 0.00 1500.0 16 CQ 0A1BC CQ
many/f500.wav: 0.00 1500.0 16 CQ 0A1BC CQ" "thousand files"

[ "$failures" -eq 0 ] && echo "all varq decode checks passed"
exit $((failures > 0))
