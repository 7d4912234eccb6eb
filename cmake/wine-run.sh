#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix (never the user's ~/.wine).
# The prefix is made on first use; concurrent first uses wait for each other.
here=$(cd "$(dirname "$0")/.." && pwd)
: "${VELKANO_WINEPREFIX:=$here/build/wineprefix}"
export WINEPREFIX="$VELKANO_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/.velkano-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.velkano-ready" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.velkano-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
