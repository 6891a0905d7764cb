#!/usr/bin/env bash
# Times ./scripts/test as CI runs it: from a fresh clone of HEAD, pinned to two cores,
# and prints how long each of its stages took.
#   benchmarks/ci_time.sh [--loaded] [CORES]
# CORES is a taskset list, default 0,1. --loaded keeps those cores busy with stress-ng
# meanwhile, one worker per core, as on a shared CI machine: the run must still pass.
# The run's whole output is kept in ci-time.log in this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
loaded=0
if [ "${1:-}" = --loaded ]; then
  loaded=1
  shift
fi
cores=${1:-0,1}
log=$PWD/ci-time.log
work=$(mktemp -d)
stress=""
trap '[ -z "$stress" ] || kill "$stress" 2>/dev/null; rm -rf "$work"' EXIT
git clone -q --no-hardlinks . "$work/zelvo"
echo "Timing ./scripts/test on cores $cores$( ((loaded)) && echo ", loaded,") in a fresh clone of" \
  "$(git rev-parse --short HEAD); output in $log"
if ((loaded)); then
  count=$(taskset -c "$cores" nproc)
  stress-ng --cpu "$count" --taskset "$cores" --quiet &
  stress=$!
fi
status=0
(cd "$work/zelvo" && exec taskset -c "$cores" ./scripts/test) >"$log" 2>&1 || status=$?
# scripts/test stamps each stage as "== <stage> (<clock>, <seconds>s)"; a stage lasts until the next.
awk -v status="$status" '
  /^== .* \([0-9:]+, [0-9]+s\)$/ {
    seconds = $NF; sub(/s\)$/, "", seconds)
    name = $0; sub(/^== /, "", name); sub(/ \([0-9:]+, [0-9]+s\)$/, "", name)
    if (n) printf "%7.1f min  %s\n", (seconds - at) / 60, stage
    stage = name; at = seconds; n++
  }
  END {
    if (stage != "done") printf "%7s      %s: did not end\n", "", stage
    printf "%7.1f min  in all (%s)\n", at / 60, status == 0 ? "passed" : "FAILED, exit " status
  }' "$log"
exit "$status"
