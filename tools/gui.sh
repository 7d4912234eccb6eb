#!/usr/bin/env bash
# velkano.exe under Wine, with COM1 wired to a simulated phone that plays phone after
# phone until the window is closed. Arguments go to the simulator, e.g.
#   tools/gui.sh --versions 43,20 --power-on-ms 3000
# Needs both presets built (./dev gui builds them first) and an X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="${VELKANO_WINDOWS_BUILD:-$root/build/windows}/src/ui/velkano.exe"
sim="${VELKANO_LINUX_BUILD:-$root/build/linux}/sim/velkano-phone-sim"

if [ -z "${DISPLAY:-}" ]; then
  echo "gui: no X display (\$DISPLAY is empty); run it from a desktop session or under xvfb-run" >&2
  exit 1
fi
for file in "$exe" "$sim"; do
  [ -x "$file" ] || { echo "gui: $file is missing; run ./dev build" >&2; exit 1; }
done

: "${VELKANO_WINEPREFIX:=$root/build/wineprefix}"
export VELKANO_WINEPREFIX WINEPREFIX="$VELKANO_WINEPREFIX"

# The prefix is made and set up (fonts, frames drawn by Wine) by its first use.
"$root/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true

echo "gui: COM1 is a simulated phone; close the window to stop"
exec python3 "$root/tools/simphone.py" --sim "$sim" --wine-com 1 --phones 0 "$@" \
  -- "$root/cmake/wine-run.sh" "$exe"
