#!/usr/bin/env bash
# The full-screen helper's CPU while nothing happens on the display, against
# the X server's own over the same time.
#
#   benchmarks/fullscreen_idle.sh [bin folder, default build/bin]
#
# Starts Xvfb and openbox, a few ordinary windows and the helper, waits until
# all is settled, then reads the CPU time (user + system, clock ticks) and the
# wake-ups (context switches) of the helper and of Xvfb over SECONDS_IDLE seconds
# (default 60). The aim: the helper uses no more than the X server; it waits
# for X events and wakes for nothing else. Needs Xvfb, openbox and xev; not run
# by the tests.
set -euo pipefail

bin=$(cd "${1:-build/bin}" && pwd)
seconds=${SECONDS_IDLE:-60}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
xvfb=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1
for at in 100 400 700; do
  xev -geometry "300x200+$at+$at" >/dev/null 2>&1 &
  pids+=($!)
done
# The process the helper watches; it outlives the measurement.
sleep "$((seconds + 30))" &
pids+=($!)
watched=$!
"$bin/fullscreen-watch" "$watched" 1500 >"$work/lines" &
pids+=($!)
helper=$!
sleep 2

# "<cpu ticks> <context switches>" of one process.
sample() {
  local pid=$1 ticks switches
  ticks=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")
  switches=$(awk '/ctxt_switches/ { total += $2 } END { print total }' "/proc/$pid/status")
  echo "$ticks $switches"
}

read -r helper_ticks0 helper_switches0 < <(sample "$helper")
read -r x_ticks0 x_switches0 < <(sample "$xvfb")
sleep "$seconds"
read -r helper_ticks1 helper_switches1 < <(sample "$helper")
read -r x_ticks1 x_switches1 < <(sample "$xvfb")

helper_ticks=$((helper_ticks1 - helper_ticks0))
x_ticks=$((x_ticks1 - x_ticks0))
hz=$(getconf CLK_TCK)
echo "fullscreen-watch idle over ${seconds} s: $helper_ticks ticks ($((helper_ticks * 1000 / hz)) ms CPU), $((helper_switches1 - helper_switches0)) wake-ups"
echo "Xvfb idle over ${seconds} s:             $x_ticks ticks ($((x_ticks * 1000 / hz)) ms CPU), $((x_switches1 - x_switches0)) wake-ups"
if [ "$x_ticks" -gt 0 ]; then
  awk -v h="$helper_ticks" -v x="$x_ticks" 'BEGIN { printf "ratio helper / X server CPU: %.2f\n", h / x }'
else
  echo "ratio helper / X server CPU: X server used no measurable CPU"
fi
echo "lines printed: $(wc -l <"$work/lines") ($(tail -1 "$work/lines"))"
if [ "$helper_ticks" -gt "$x_ticks" ]; then
  echo "the helper used more CPU than the X server" >&2
  exit 1
fi
