#!/usr/bin/env bash
# Start-up time of the two programs:
#   - zelvo-headless, from the start of the process to its line
#     "Zelvo: data in ... (SQLite ...)", the last act of every start;
#   - zelvo, from the start of the process until the bird window is mapped.
# Each is measured on a first start (empty data folder: the database is made)
# and on a later start (the database of the first one), each figure the median
# of RUNS runs (default 10).
#
#   benchmarks/startup_time.sh [bin folder, default build/bin]
#
# zelvo runs under Xvfb with a session bus (xvfb-run, dbus-run-session); the
# window is found with xwininfo, polled every 2 ms. Not run by the tests.
set -euo pipefail

bin=$(cd "${1:-build/bin}" && pwd)
runs=${RUNS:-10}

if [ -z "${ZELVO_BENCH_INSIDE:-}" ]; then
  export ZELVO_BENCH_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$0" "$bin"
fi
export NO_AT_BRIDGE=1

now_ns() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Folders of one start: HOME, data, config and runtime under $1.
run_env() {
  local dir=$1
  mkdir -p "$dir/run" && chmod 700 "$dir/run"
  echo "HOME=$dir XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run"
}

# Milliseconds from the start of zelvo-headless to its data line.
headless_once() {
  local dir=$1 fifo pid t0 t1
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  t0=$(now_ns)
  env $(run_env "$dir") "$bin/zelvo-headless" < <(sleep 60) 2>"$fifo" >/dev/null &
  pid=$!
  grep -m1 -q '^Zelvo: data in ' "$fifo"
  t1=$(now_ns)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$fifo"
  echo $(((t1 - t0) / 1000000))
}

# Milliseconds from the start of zelvo to its bird window (200 x 170) mapped.
desktop_once() {
  local dir=$1 pid t0 t1 id=""
  t0=$(now_ns)
  env $(run_env "$dir") "$bin/zelvo" >/dev/null 2>&1 &
  pid=$!
  while :; do
    if [ -z "$id" ]; then
      id=$(xwininfo -root -tree 2>/dev/null | awk '/"Zelvo": \("zelvo" "Zelvo"\)  200x170/ { print $1; exit }')
    fi
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
      break
    fi
    sleep 0.002
  done
  t1=$(now_ns)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((t1 - t0) / 1000000))
}

# "<first start ms> <later start ms>", medians over the runs.
measure() {
  local once=$1 first=() later=() dir
  for _ in $(seq 1 "$runs"); do
    dir=$(mktemp -d)
    first+=("$($once "$dir")")
    later+=("$($once "$dir")")
    rm -rf "$dir"
  done
  echo "$(printf '%s\n' "${first[@]}" | median) $(printf '%s\n' "${later[@]}" | median)"
}

printf '%-44s %12s %12s\n' "program (median of $runs runs, ms)" "first start" "later start"
read -r first later < <(measure headless_once)
printf '%-44s %12s %12s\n' "zelvo-headless: start to data line" "$first" "$later"
if [ -x "$bin/zelvo" ]; then
  read -r first later < <(measure desktop_once)
  printf '%-44s %12s %12s\n' "zelvo: start to bird window mapped" "$first" "$later"
fi
