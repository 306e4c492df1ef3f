#!/bin/bash
# Without any display the program says so in one plain line and exits 1,
# instead of the platform plugin's abort.
set -u
APP="$BUILD_DIR/app/tallivo"
[ -x "$APP" ] || { echo "not built: $APP" >&2; exit 1; }
OUT=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$APP" 2>&1 </dev/null)
RC=$?
[ "$RC" -eq 1 ] || { echo "exit status $RC, expected 1; output: $OUT" >&2; exit 1; }
[ "$OUT" = "Tallivo needs a graphical display (no DISPLAY or WAYLAND_DISPLAY is set)." ] \
  || { echo "unexpected output: $OUT" >&2; exit 1; }
echo "ok: $OUT"
