#!/bin/bash
# Sets up Tallivo on a Debian 12 machine and then either starts it or runs every test.
#
#   scripts/setup.sh run    install the packages, build the program and varq, start Tallivo
#   scripts/setup.sh test   install the packages, build everything, run the whole test suite,
#                           then build and run it again under AddressSanitizer and
#                           UndefinedBehaviorSanitizer, then the codec's tests under
#                           ThreadSanitizer
#
# Packages are installed with apt-get (through sudo when not run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-run}"
case "$mode" in
  run | test) ;;
  *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;;
esac

PACKAGES=(
  # build
  build-essential cmake pkg-config
  qt6-base-dev qt6-multimedia-dev libhamlib-dev libfftw3-dev
  libsndfile1-dev libsamplerate0-dev nlohmann-json3-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run: Qt's audio goes through PulseAudio; fonts for the window
  libhamlib-utils pulseaudio pulseaudio-utils fonts-dejavu-core
  # tests: a private X server, key events, screenshots, WAV checks
  xvfb xdotool imagemagick sox python3
  # tests: the sources' layout
  clang-format
  # tests: the installed desktop files, manual pages and the Debian package
  desktop-file-utils appstream man-db lintian dpkg-dev file
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "Installing packages needs root: run this as root or install sudo." >&2
    exit 1
  fi
}

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== Installing packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
else
  echo "== All needed packages are installed"
fi

jobs="$(nproc)"

build() {  # build DIR [cmake options...]
  local dir="$1"; shift
  echo "== Building in $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j"$jobs"
}

if [ "$mode" = run ]; then
  build build -DTALLIVO_BUILD_TESTS=OFF -DTALLIVO_BUILD_BENCHMARKS=OFF
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Tallivo is built (build/app/tallivo), but this machine has no graphical display"
    echo "(neither DISPLAY nor WAYLAND_DISPLAY is set), so it cannot be started here."
    exit 1
  fi
  echo "== Starting Tallivo"
  exec build/app/tallivo
fi

# test: the normal build, then the sanitizer build, each under the test services
build build -DTALLIVO_BUILD_TESTS=ON -DTALLIVO_BUILD_BENCHMARKS=ON
echo "== Running the test suite"
tests/with-test-services.sh ctest --test-dir build --output-on-failure -j"$jobs"

build build-sanitize -DTALLIVO_SANITIZE=ON -DTALLIVO_BUILD_TESTS=ON -DTALLIVO_BUILD_BENCHMARKS=ON
echo "== Running the test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  tests/with-test-services.sh ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# The codec's tests alone (no services needed), among them the receiver
# decoding on one thread while transmit audio is built on another.
build build-tsan -DTALLIVO_TSAN=ON
echo "== Running the codec's tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure -j"$jobs"
echo "== All tests passed"
