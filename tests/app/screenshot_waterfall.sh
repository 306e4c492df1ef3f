#!/bin/bash
# screenshot_waterfall.sh [BUILD_DIR] [OUT_DIR]
# The real window capturing from a private PulseAudio server while a weak
# message (-12 dB in 2500 Hz, at 1560 Hz) plays over noise, once at a low
# sound-card level (noise near -60 dBFS) and once at a hot one (near
# -9 dBFS); saves waterfall-low.png and waterfall-hot.png of the window, for
# checking by eye that the signal shows at both and that the level meter warns.
set -u
BUILD_DIR="${1:-${BUILD_DIR:-build}}"
OUT_DIR="${2:-/tmp}"
. "$(dirname "$0")/over_the_air_lib.sh"
MAKE_SIGNAL="$BUILD_DIR/tests/app/make_test_signal"
ota_start_services
ota_require import
[ -x "$MAKE_SIGNAL" ] || ota_fail "$MAKE_SIGNAL is not built (target make_test_signal)"

ota_start_window RX 0 0 audioInputDeviceId=test_mic
ota_wait_capturing RX 6000 20 || ota_fail "the window captures no audio"
for level in low:-30 hot:21; do
  name=${level%%:*}
  "$MAKE_SIGNAL" "$OTA_DIR/$name.wav" "CQ K1ABC FN42" 1560 -12 "${level#*:}" 7 \
    || ota_fail "make_test_signal failed"
  paplay -d test_sink --volume=65536 "$OTA_DIR/$name.wav" </dev/null >>"$OTA_DIR/paplay.log" 2>&1
  import -window "$RX_ID" "$OUT_DIR/waterfall-$name.png" || ota_fail "screenshot failed"
  echo "screenshot_waterfall: saved $OUT_DIR/waterfall-$name.png"
done
