#!/bin/bash
# Builds the Debian package from the build tree with CPack and checks it as a
# Debian user or archive would: its control fields, lintian (no errors), and
# the programs run from the package's own files (dpkg -x). In CI, where the
# test runs as root on a throw-away machine, it is also installed with dpkg -i
# and removed again.
set -u
: "${BUILD_DIR:?}"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
WORK=$(mktemp -d /tmp/tallivo-deb.XXXXXX)
installed_here=0
cleanup() {
  [ $installed_here = 1 ] && dpkg -r tallivo >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" </dev/null; }

cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK" >"$WORK/cpack.log" 2>&1 \
  || { cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
DEB=$(ls "$WORK"/tallivo_"$VERSION"_*.deb 2>/dev/null)
[ -f "$DEB" ] || { cat "$WORK/cpack.log"; echo "FAIL: no tallivo_${VERSION}_*.deb"; exit 1; }
echo "built $(basename "$DEB")"

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Section)" = hamradio ] || fail "Section: $(field Section)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# Read from the executables' libraries, so the hamlib and Qt runtime packages are named.
for package in libhamlib4 libqt6widgets6 libqt6multimedia6 libfftw3-single3; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$(field Depends)" \
    || fail "Depends does not name $package: $(field Depends)"
done
dpkg-deb -c "$DEB" | grep -q ' ./usr/share/doc/tallivo/copyright$' || fail "no copyright file"

# lintian refuses nothing short of an error; its warnings and notes are printed.
lintian --fail-on error --no-tag-display-limit "$DEB" 2>"$WORK/lintian.err" | tee "$WORK/lintian.out"
[ "${PIPESTATUS[0]}" = 0 ] || fail "lintian: $(cat "$WORK/lintian.err")"
grep -q '^E: ' "$WORK/lintian.out" && fail "lintian reported errors"

# The package's own files, unpacked without installing.
ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT" || fail "dpkg -x"
out=$(no_display "$ROOT/usr/bin/varq" encode -o "$WORK/cq.wav" CQ DE K1ABC FN42 2>&1)
[ "$out" = "CQ DE K1ABC FN42" ] && [ -s "$WORK/cq.wav" ] || fail "unpacked varq encode printed: $out"
out=$(no_display "$ROOT/usr/bin/tallivo" --version 2>&1)
[ "$out" = "Tallivo $VERSION" ] || fail "unpacked tallivo --version printed: $out"

# dpkg ARGS..., its output in $WORK/dpkg.log, waiting up to 2 minutes while
# another dpkg (an installer, a test run beside this one) holds its lock.
dpkg_waiting() {
  local _
  for _ in $(seq 1 60); do
    dpkg "$@" >"$WORK/dpkg.log" 2>&1 && return 0
    grep -q 'lock' "$WORK/dpkg.log" || return 1
    sleep 2
  done
  return 1
}

# Installing touches the system, so only in CI as root, and never over a
# Tallivo the machine already has.
if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ]; then
  if dpkg-query -W -f='${Status}' tallivo 2>/dev/null | grep -q 'install ok installed'; then
    echo "tallivo is already installed on this machine: not installing the package over it"
  elif ! dpkg_waiting -i "$DEB"; then
    cat "$WORK/dpkg.log"; fail "dpkg -i"
    dpkg -r tallivo >/dev/null 2>&1
  else
    installed_here=1
    out=$(no_display /usr/bin/tallivo --version 2>&1)
    [ "$out" = "Tallivo $VERSION" ] || fail "installed tallivo --version printed: $out"
    [ -f /usr/share/applications/org.tallivo.Tallivo.desktop ] || fail "no installed desktop entry"
    dpkg_waiting -r tallivo || { cat "$WORK/dpkg.log"; fail "dpkg -r"; }
    installed_here=0
    [ ! -e /usr/bin/tallivo ] && [ ! -e /usr/bin/varq ] || fail "files left after dpkg -r"
    echo "installed with dpkg -i and removed again"
  fi
fi

[ $failures = 0 ] && echo "ok: the Debian package"
exit $((failures > 0))
