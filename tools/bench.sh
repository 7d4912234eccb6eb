#!/usr/bin/env bash
# ./dev bench: see tools/bench.py (paced phones), then tools/report_bench.py (report and jq);
# ./dev bench --report: the latter alone.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--report" ]; then
  exec python3 "$root/tools/report_bench.py" --build "$root/build/linux" "${@:2}"
fi
python3 "$root/tools/bench.py" --build "$root/build/linux" "$@"
exec python3 "$root/tools/report_bench.py" --build "$root/build/linux"
