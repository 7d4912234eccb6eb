#!/usr/bin/env bash
# Flashes one simulated phone with velkano-cli and checks its flash against the catalogue.
#   tools/demo.sh [PACK] [VERSION]     (defaults: pack 1, software version 43)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux"
pack=${1:-1}
version=${2:-43}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== A simulated phone (software version $version) on a pseudo-terminal; it is switched on after 1.5 s"
echo "== velkano-cli flash --port <its terminal> --pack $pack"
start=$(date +%s.%N)
python3 "$root/tools/simphone.py" --sim "$build/sim/velkano-phone-sim" --work "$work" \
  --phones 1 --versions "0x$version" --power-on-ms 1500 --erase-ms 500 \
  -- "$build/src/cli/velkano-cli" flash --port {port} --pack "$pack"
end=$(date +%s.%N)
echo
echo "== The phone's language region against the catalogue"
entry=$(python3 "$root/tools/catalog_image.py" "$build/res/catalog.bin" "$version" "$pack" --out "$work/expected.bin")
if cmp -s "$work/expected.bin" "$work/dump/phone-1.bin"; then
  echo "   $(python3 "$root/tools/language_region.py") equals catalogue entry $entry (version $version, pack $pack), byte for byte"
  echo "   SHA-256 $(sha256sum <"$work/expected.bin" | cut -d' ' -f1)"
  python3 -c "print(f'   flashed in {$end - $start:.1f} s (of which 1.5 s waiting for the phone to be switched on and 0.5 s for its erase)')"
else
  echo "   MISMATCH: the phone's region differs from catalogue entry $entry" >&2
  exit 1
fi
