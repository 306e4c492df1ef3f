#!/bin/bash
# `cmake --install` into a temporary prefix, as a user or packager would, then
# checks what landed there: the desktop entry and AppStream file validate, the
# manual pages render without warnings, and the installed programs run.
set -u
: "${BUILD_DIR:?}"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
APP_ID=org.tallivo.Tallivo
PREFIX=$(mktemp -d /tmp/tallivo-prefix.XXXXXX)
trap 'rm -rf "$PREFIX"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$PREFIX.log" 2>&1 \
  || { cat "$PREFIX.log"; rm -f "$PREFIX.log"; echo "FAIL: cmake --install"; exit 1; }
rm -f "$PREFIX.log"

for file in bin/tallivo bin/varq \
  share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml \
  share/icons/hicolor/scalable/apps/$APP_ID.svg share/icons/hicolor/48x48/apps/$APP_ID.png \
  share/man/man1/tallivo.1.gz share/man/man1/varq.1.gz; do
  [ -s "$PREFIX/$file" ] || fail "not installed: $file"
done

# Each checker must pass and say nothing beyond its success line.
out=$(desktop-file-validate "$PREFIX/share/applications/$APP_ID.desktop" 2>&1) \
  && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --strict "$PREFIX/share/metainfo/$APP_ID.metainfo.xml" 2>&1) \
  || fail "appstreamcli validate: $out"
# The tree as a software centre reads it: the metainfo, its desktop entry and icon together.
out=$(appstreamcli validate-tree --no-net --strict "$PREFIX" 2>&1) || fail "appstreamcli validate-tree: $out"
for page in tallivo varq; do
  out=$(MANWIDTH=80 man --warnings -l "$PREFIX/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man $page: $out"
done

# The installed programs, not the build tree's, with no display.
for program in tallivo:Tallivo varq:varq; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$PREFIX/bin/${program%%:*}" --version 2>&1 </dev/null)
  [ "$out" = "${program#*:} $VERSION" ] || fail "${program%%:*} --version printed: $out"
done

[ $failures = 0 ] && echo "ok: installed into a temporary prefix and checked"
exit $((failures > 0))
