#!/usr/bin/env bash
# CPU of the bird in WebKitGTK, held as the bird window holds it (a transparent
# undecorated window of (88 + size) x (58 + size), benchmarks/gtk/bird_window_probe.cpp),
# against the same window with an empty page, in the same run.
#
#   benchmarks/bird_window_cpu.sh [bin folder, default build/bin]
#
# Variants: the empty page; the bird idle at 112 px; asleep at 112 px; idle at
# 420 px; paused and hidden after the first frame; and the floor under any
# animation in this window, a bare WebGL2 canvas of 112 and of 420 px cleared
# as often as the idle bird drew in that round. Each run waits SETTLE seconds
# (default 5) and then measures MEASURE seconds (default 20): the CPU time of the
# probe and every process under it (WebKit's web process included) as % of one
# core, the X server's and the compositor's beside it, frames drawn and frame
# callbacks per second, and the most callbacks waiting at once. RUNS rounds
# (default 1) alternate the variants; the figures are the medians. One Xvfb with
# xcompmgr for all runs, as a desktop with a compositor. The aims for the steady
# state (minutes 5 to 10: SETTLE=300 MEASURE=300) are checked and printed too.
# WEB names another web/ folder to measure, for example a copy from an older
# commit. ONLY lists the indices of the variants to run (default 0 1 2 3 4 5, in
# the order above); FLOORS= (empty) leaves out the floors. LP_NUM_THREADS, when
# set, reaches the web process as it is. Needs Xvfb and xcompmgr; not run by the tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/bin}" && pwd)
probe=$bin/bird_window_probe
settle=${SETTLE:-5}
measure=${MEASURE:-20}
runs=${RUNS:-1}
web=$(cd "${WEB:-$here/../web}" && pwd)
if [ ! -x "$probe" ]; then
  echo "missing $probe: cmake --build build --target bird_window_probe" >&2
  exit 1
fi

work=$(mktemp -d)
xvfb=""
compositor=""
cleanup() {
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number far from the low ones that xvfb-run and the tests take.
display=""
for n in $(seq 140 180); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
    display=":$n"
    break
  fi
  xvfb=""
done
if [ -z "$display" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=$display NO_AT_BRIDGE=1 HOME=$work XDG_RUNTIME_DIR=$work XDG_CACHE_HOME=$work/cache
chmod 700 "$work"
xcompmgr >/dev/null 2>&1 &
compositor=$!
sleep 0.3

variants=("empty|112|idle|empty" "idle 112 px|112|idle|bird" "asleep 112 px|112|asleep|bird"
  "idle 420 px|420|idle|bird" "paused 112 px|112|idle|paused" "hidden 112 px|112|idle|hidden"
  "floor 112 px|112|idle|floor" "floor 420 px|420|idle|floor")

# One run: the probe's line.
measure_one() {
  local size=$1 state=$2 variant=$3 fps=${4:-12}
  timeout $((settle + measure + 60)) "$probe" --web "$web" --size "$size" --state "$state" \
    --variant "$variant" --settle "$settle" --seconds "$measure" --also-pids "$xvfb,$compositor" --fps "$fps" 2>/dev/null \
    | grep '^cpu-percent' || echo "cpu-percent NaN other-cpu-percent NaN draws-per-s NaN callbacks-per-s NaN max-pending NaN"
}

for round in $(seq 1 "$runs"); do
  for index in ${ONLY:-0 1 2 3 4 5}; do
    IFS='|' read -r name size state variant <<<"${variants[$index]}"
    echo "$index $(measure_one "$size" "$state" "$variant")" >>"$work/results"
  done
  for index in 1 3; do
    [ -n "${FLOORS-x}" ] || continue
    IFS='|' read -r _ size _ <<<"${variants[$index]}"
    fps=$(awk -v i="$index" '$1 == i { for (f = 2; f < NF; f++) if ($f == "draws-per-s") v = $(f + 1) } END { print v }' \
      "$work/results")
    echo "$((index == 1 ? 6 : 7)) $(measure_one "$size" idle floor "$fps")" >>"$work/results"
  done
  echo "round $round of $runs done" >&2
done

# The middle value, or the mean of the two middle ones for an even count.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
field() { awk -v i="$1" -v k="$2" '$1 == i { for (f = 2; f < NF; f++) if ($f == k) print $(f + 1) }' "$work/results" | median; }

echo "Bird window in WebKitGTK, ${settle} s settle, ${measure} s measured, median of $runs:"
printf '  %-16s %10s %8s %10s %10s %12s %8s\n' variant "% of core" "x empty" "X+comp %" "draws/s" "callbacks/s" pending
empty=$(field 0 cpu-percent)
declare -A cpu
for index in "${!variants[@]}"; do
  IFS='|' read -r name _ <<<"${variants[$index]}"
  cpu[$index]=$(field "$index" cpu-percent)
  printf '  %-16s %10s %8s %10s %10s %12s %8s\n' "$name" "${cpu[$index]}" \
    "$(awk -v a="${cpu[$index]}" -v b="$empty" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
    "$(field "$index" other-cpu-percent)" "$(field "$index" draws-per-s)" "$(field "$index" callbacks-per-s)" \
    "$(field "$index" max-pending)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
check() { awk -v v="$2" -v limit="$3" -v name="$1" 'BEGIN { printf "  %-44s %s\n", name, (v <= limit ? "met" : "not met") }'; }
echo "Aims (steady state):"
check "idle 112 px at most 10% of a core" "${cpu[1]}" 10
check "asleep 112 px at most 2% of a core" "${cpu[2]}" 2
check "idle 420 px at most 25% of a core" "${cpu[3]}" 25
check "paused at most 1.5 x the empty page" "$(ratio "${cpu[4]}" "$empty")" 1.5
check "hidden at most 1.5 x the empty page" "$(ratio "${cpu[5]}" "$empty")" 1.5
for index in 1 2 3; do
  check "callbacks per drawn frame at most 1.1 (${index})" \
    "$(ratio "$(field "$index" callbacks-per-s)" "$(field "$index" draws-per-s)")" 1.1
done
