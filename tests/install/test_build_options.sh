#!/bin/bash
# The build options: an exported source tree (no .git) builds neither tests nor
# benchmarks by default, and with both off the configuration needs none of
# their libraries (GoogleTest, Google Benchmark, Qt Test are made unfindable
# here) yet still defines the program, varq and the install rules.
set -u
: "${SOURCE_DIR:?}"
WORK=$(mktemp -d /tmp/tallivo-options.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The sources as an export has them: no git metadata, no build trees.
mkdir "$WORK/src"
tar -C "$SOURCE_DIR" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$WORK/src" -xf -
cmake -S "$WORK/src" -B "$WORK/build" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON >"$WORK/configure.log" 2>&1 \
  || { cat "$WORK/configure.log"; fail "configuring without the test libraries"; exit 1; }
for option in TALLIVO_BUILD_TESTS TALLIVO_BUILD_BENCHMARKS; do
  grep -qx "$option:BOOL=OFF" "$WORK/build/CMakeCache.txt" || fail "$option is not off in an export"
done
targets=$(cmake --build "$WORK/build" --target help)
for target in tallivo varq install package; do
  grep -qE "^\.\.\. $target( |$)" <<<"$targets" || fail "no target $target"
done
grep -qE '^\.\.\. (test|tst|bench)_' <<<"$targets" && fail "test or benchmark targets defined: $(grep -E '^\.\.\. (test|tst|bench)_' <<<"$targets" | head -3)"

[ $failures = 0 ] && echo "ok: an export configures without the test and benchmark libraries"
exit $((failures > 0))
