#!/usr/bin/env bash
# ./dev bench: see tools/bench.py.
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$root/tools/bench.py" --build "$root/build/linux" "$@"
