#!/usr/bin/env bash
# varq encode driven as a user would: output lines, tones, WAV files at both
# rates, exit statuses, and hostile input.
set -u
VARQ="${BUILD_DIR:?}/tools/varq"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS EXPECTED_STDOUT -- ARGS...: runs varq with ARGS and checks both.
expect() {
  local status=$1 want=$2; shift 3
  local got rc
  got=$("$VARQ" "$@" 2>"$WORK/stderr"); rc=$?
  [ "$rc" = "$status" ] || fail "varq $* exited $rc, expected $status"
  [ "$got" = "$want" ] || fail "varq $* printed '$got', expected '$want'"
  if [ "$status" != 0 ] && [ ! -s "$WORK/stderr" ]; then fail "varq $* gave no message"; fi
  if [ "$rc" -gt 2 ]; then fail "varq $* crashed (status $rc): $(cat "$WORK/stderr")"; fi
}

# Normalised text on line 1; tones on line 2 with --tones.
expect 0 "CQ 0A1BC CQ" -- encode cq 0a1bc cq
expect 0 "HELLO WORLD" -- encode "  Hello " "  world"
expect 0 "R -15" -- encode R -15
expect 0 "-15" -- encode -- -15
expect 0 "#" -- encode "~"
expect 0 "# CAF#" -- encode "é" "café"
expect 0 "## HI" -- encode "😀 hi"
expect 0 "A#B" -- encode "$(printf 'A\tB')"
expect 0 "$(printf 'HELLO\n02230032131202323311103331220002310303011201011120221221220')" \
  -- encode --tones HELLO
tones=$("$VARQ" encode --tones HELLO WORLD | sed -n 2p)
[ ${#tones} = 177 ] || fail "HELLO WORLD gave ${#tones} tones, expected 177"
for start in 0 59 118; do
  [ "${tones:$start:13}" = 0223003213120 ] || fail "no sync at tone $start"
done

# Usage.
for args in "" "--help" "encode --help"; do
  # shellcheck disable=SC2086
  out=$("$VARQ" $args); rc=$?
  [ $rc = 0 ] && [[ "$out" == *Usage* ]] || fail "varq $args: no usage (status $rc)"
done
# The version is the project's, as the build recorded it.
expect 0 "varq $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")" -- --version

# Nothing to encode: status 1, nothing on standard output.
expect 1 "" -- encode
expect 1 "" -- encode "   " " "
expect 1 "" -- encode --tones --

# Usage errors: status 2.
expect 2 "" -- frobnicate HELLO
expect 2 "" -- encode --bogus HELLO
expect 2 "" -- encode -15
expect 2 "" -- encode --rate 44100 HELLO
expect 2 "" -- encode --rate fast HELLO
expect 2 "" -- encode --rate
expect 2 "" -- encode --f0 99.9 HELLO
expect 2 "" -- encode --f0 1e40 HELLO
expect 2 "" -- encode --f0 nan HELLO
expect 2 "" -- encode --rate 12000 --f0 5757 HELLO   # top tone 5850.75 Hz
expect 0 "HELLO" -- encode --rate 12000 --f0 5756.25 HELLO
expect 2 "" -- encode -o
expect 1 "" -- encode -o "$WORK/no/such/dir/x.wav" HELLO
# The limits of --f0 are given as they are, whatever the value.
f0_limits="tone 0 must lie from 100 to 23756.25 Hz (the top tone, 93.75 Hz higher, stays 150 Hz below half the rate)"
for case in "1e30|1e+30 Hz is out of range: at the 48000 Hz rate $f0_limits" \
  "99.9|99.9 Hz is out of range: at the 48000 Hz rate $f0_limits" \
  "-5|-5 Hz is out of range: at the 48000 Hz rate $f0_limits"; do
  "$VARQ" encode --f0 "${case%%|*}" HELLO >/dev/null 2>"$WORK/stderr"
  [ "$(head -n 1 "$WORK/stderr")" = "varq encode: --f0 ${case#*|}" ] \
    || fail "--f0 ${case%%|*} said: $(head -n 1 "$WORK/stderr")"
done

# Options after the text are options; after '--' every word is text.
expect 0 "HELLO" -- encode HELLO -o "$WORK/after.wav"
[ -s "$WORK/after.wav" ] || fail "-o after the text wrote no file"
expect 0 "$(printf 'HI\n02230032131203012210030222031001212012012012220001123031110')" \
  -- encode HI --tones
expect 0 "HI -O X.WAV" -- encode -- HI -o x.wav
expect 2 "" -- encode HELLO --bogus
expect 2 "" -- encode HELLO --rate 44100

# WAV files: 16-bit mono, 59 symbols per frame, 32 ms per symbol at both rates.
wav_info() {
  python3 - "$1" <<'PY'
import sys, wave, struct
w = wave.open(sys.argv[1])
n = w.getnframes()
data = struct.unpack("<%dh" % n, w.readframes(n))
print(w.getnchannels(), w.getsampwidth() * 8, w.getframerate(), n, data[0], max(abs(s) for s in data))
PY
}
check_wav() {
  local file=$1 want=$2 got
  got=$(wav_info "$file") || { fail "$file is not a readable WAV"; return; }
  [ "$got" = "$want" ] || fail "$file: '$got', expected '$want'"
}
"$VARQ" encode -o "$WORK/cq48.wav" cq 0a1bc cq >/dev/null || fail "writing cq48.wav"
check_wav "$WORK/cq48.wav" "1 16 48000 90624 0 32767"
"$VARQ" encode --rate 12000 -o "$WORK/cq12.wav" cq 0a1bc cq >/dev/null || fail "writing cq12.wav"
check_wav "$WORK/cq12.wav" "1 16 12000 22656 0 32767"
"$VARQ" encode --rate=12000 --f0=800 -o "$WORK/hw12.wav" Hello world >/dev/null || fail "hw12.wav"
check_wav "$WORK/hw12.wav" "1 16 12000 67968 0 32767"
"$VARQ" encode -o "$WORK/hw48.wav" Hello world >/dev/null || fail "hw48.wav"
check_wav "$WORK/hw48.wav" "1 16 48000 271872 0 32767"
long=$(printf 'ABCDEFGHIJ%.0s' {1..9})  # 90 characters: cut to 80, 16 raw frames
out=$("$VARQ" encode -o "$WORK/long.wav" "$long")
[ "$out" = "${long:0:80}" ] || fail "long line printed '$out'"
check_wav "$WORK/long.wav" "1 16 48000 1449984 0 32767"

if [ $failures = 0 ]; then echo "all varq encode checks passed"; fi
exit $((failures > 0))
