#!/bin/sh
# Packs a configured and built folder with CPack (a .deb natively, a zip for Windows) and
# puts the package into OUT, printing its path.
#   packaging/make-package.sh BUILD OUT
set -eu
build=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d "$out/.cpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
for package in "$work"/*.deb "$work"/*.zip; do
  [ -f "$package" ] || continue
  mv -f "$package" "$out/"
  echo "$out/$(basename "$package")"
done
