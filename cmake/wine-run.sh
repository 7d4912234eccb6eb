#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix (never the user's ~/.wine).
# The prefix is made and set up on first use; concurrent first uses wait for each other.
# The set-up:
# - Wine's own fonts copied in: Wine looks for them in the prefix only, and without them
#   the dialog is laid out in a substitute font and the title bar buttons lose their glyphs.
# - Managed=N: Wine draws window frames and titles itself (a bare X display has no window
#   manager to draw them) and hides a window without waiting 2 s for a window manager.
here=$(cd "$(dirname "$0")/.." && pwd)
: "${VELKANO_WINEPREFIX:=$here/build/wineprefix}"
export WINEPREFIX="$VELKANO_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Its number goes up whenever the set-up changes, so that older prefixes get it too.
ready="$WINEPREFIX/.velkano-ready-2"
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      wineboot -i >/dev/null 2>&1
      if [ -d /usr/share/wine/fonts ]; then
        cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
      fi
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      wineserver -w
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
