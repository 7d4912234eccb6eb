#!/usr/bin/env bash
# Flashes one simulated phone with velkano-cli and checks its flash against the catalogue.
#   tools/demo.sh [PACK] [VERSION]     (defaults: pack 1, software version 43)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux"
pack=${1:-1}
version=${2:-43}
sim="$build/sim/velkano-phone-sim"
cli="$build/src/cli/velkano-cli"
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== A simulated phone (software version $version) on a pseudo-terminal; it is switched on after 1.5 s"
mkfifo "$work/sim.out"
"$sim" --phones 1 --versions "0x$version" --power-on-ms 1500 --erase-ms 500 --dump "$work/dump" \
       --report "$work/report.json" >"$work/sim.out" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r pty <&3
echo "   phone's line: $pty"
echo
echo "== velkano-cli flash --port $pty --pack $pack"
start=$(date +%s.%N)
"$cli" flash --port "$pty" --pack "$pack"
end=$(date +%s.%N)
wait "$sim_pid" || true
sim_pid=
echo
echo "== The phone's language region against the catalogue"
entry=$(python3 "$root/tools/catalog_image.py" "$build/res/catalog.bin" "$version" "$pack" --out "$work/expected.bin")
if cmp -s "$work/expected.bin" "$work/dump/phone-1.bin"; then
  echo "   0x0C0000-0x0CFFFF equals catalogue entry $entry (version $version, pack $pack), byte for byte"
  echo "   SHA-256 $(sha256sum <"$work/expected.bin" | cut -d' ' -f1)"
  python3 -c "print(f'   flashed in {$end - $start:.1f} s (of which 1.5 s waiting for the phone to be switched on and 0.5 s for its erase)')"
else
  echo "   MISMATCH: the phone's region differs from catalogue entry $entry" >&2
  exit 1
fi
