#!/usr/bin/env bash
# Memory and time to first paint of the desktop shell with one and with three
# windows, against a bare WebKitGTK window with the same page.
#
#   benchmarks/shell_memory.sh [bin folder, default build/bin]
#
# Memory is the PSS summed over the program and every process under it (the
# web and network processes of WebKit included), read from smaps_rollup two
# seconds after every window has painted. First paint is the time from the
# start of the process until the second animation frame of every page. Each
# figure is the median of RUNS runs (default 3). Needs Xvfb, xcompmgr and
# dbus-run-session; not run by the tests.
set -euo pipefail

bin=$(cd "${1:-build/bin}" && pwd)
runs=${RUNS:-3}

if [ -z "${ZELVO_BENCH_INSIDE:-}" ]; then
  export ZELVO_BENCH_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$0" "$bin"
fi
export NO_AT_BRIDGE=1
xcompmgr &
compositor=$!
trap 'kill $compositor 2>/dev/null || true' EXIT
sleep 0.3

# The PSS in kB of a process and all of its descendants.
pss_tree() {
  local root=$1 total=0 pid ppid
  local -A parent=()
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}; pid=${pid%/stat}
    ppid=$(awk '{ sub(/^.*\) /, ""); print $2 }' "$stat" 2>/dev/null) || continue
    parent[$pid]=$ppid
  done
  for pid in "${!parent[@]}"; do
    local p=$pid
    while [ -n "$p" ] && [ "$p" != 0 ] && [ "$p" != "$root" ]; do p=${parent[$p]:-}; done
    if [ "$p" = "$root" ]; then
      local kb
      kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
      total=$((total + ${kb:-0}))
    fi
  done
  echo "$total"
}

# One run: "<pss kB> <first paint ms>".
measure() {
  local program=$1 windows=$2 out
  out=$(mktemp)
  "$bin/$program" "$windows" >"$out" 2>/dev/null &
  local pid=$!
  for _ in $(seq 1 300); do
    grep -q first-paint-ms "$out" && break
    sleep 0.1
  done
  local paint
  paint=$(awk '/first-paint-ms/ { print $2 }' "$out")
  sleep 2
  local pss
  pss=$(pss_tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$out"
  echo "$pss ${paint:-NaN}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A pss paint
for program in bare_webkit_probe shell_probe; do
  for windows in 1 3; do
    results=()
    for _ in $(seq 1 "$runs"); do results+=("$(measure "$program" "$windows")"); done
    pss[$program,$windows]=$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median)
    paint[$program,$windows]=$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | median)
    printf '%-18s %d window(s): PSS %6d kB, first paint %5s ms\n' "$program" "$windows" \
      "${pss[$program,$windows]}" "${paint[$program,$windows]}"
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "shell, 3 windows / 1 window (memory):   $(ratio "${pss[shell_probe,3]}" "${pss[shell_probe,1]}")"
echo "bare,  3 windows / 1 window (memory):   $(ratio "${pss[bare_webkit_probe,3]}" "${pss[bare_webkit_probe,1]}")"
echo "shell / bare, 1 window (memory):        $(ratio "${pss[shell_probe,1]}" "${pss[bare_webkit_probe,1]}")"
echo "shell / bare, 3 windows (memory):       $(ratio "${pss[shell_probe,3]}" "${pss[bare_webkit_probe,3]}")"
echo "shell / bare, 1 window (first paint):   $(ratio "${paint[shell_probe,1]}" "${paint[bare_webkit_probe,1]}")"
echo "shell / bare, 3 windows (first paint):  $(ratio "${paint[shell_probe,3]}" "${paint[bare_webkit_probe,3]}")"
