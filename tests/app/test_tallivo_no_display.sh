#!/bin/bash
# Without any display the program says so in one plain line and exits 1,
# instead of the platform plugin's abort; --version and --help still answer.
set -u
APP="$BUILD_DIR/app/tallivo"
[ -x "$APP" ] || { echo "not built: $APP" >&2; exit 1; }
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "no project version in $BUILD_DIR/CMakeCache.txt" >&2; exit 1; }
failures=0

# check STATUS PATTERN ARGS...: runs tallivo with no display and no input; the
# whole output (both streams) must match the extended regular expression.
check() {
  local status=$1 pattern=$2; shift 2
  local out rc
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$APP" "$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL: tallivo $* exited $rc, expected $status; output: $out"; failures=$((failures + 1))
  elif ! grep -Eqz -- "$pattern" <<<"$out"; then
    echo "FAIL: tallivo $* printed: $out"; failures=$((failures + 1))
  else
    echo "ok: tallivo $*"
  fi
}

V=${VERSION//./\\.}
check 1 '^Tallivo needs a graphical display \(no DISPLAY or WAYLAND_DISPLAY is set\)\.
$'
check 0 "^Tallivo $V
\$" --version
check 0 "^Tallivo $V
\$" -v
check 0 "^Usage: [^ ]*tallivo \[options\].*-h, --help.*-v, --version" --help
check 0 "^Usage: [^ ]*tallivo \[options\]" -h
# after the end of options, --version is an argument, not a request
check 1 '^Tallivo needs a graphical display' -- --version
exit $((failures > 0))
