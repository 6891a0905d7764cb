#!/usr/bin/env bash
# The bird at rest in the real program: CPU of the whole zelvo process tree
# (WebKit's web and network processes included) under Xvfb with a compositor,
# the bird visible and idle, then hidden (presentation mode), against the bird
# element alone and the empty bird window of the bird-at-rest benchmark
# (bird_window_probe, benchmarks/bird_window_cpu.sh), in the same run.
#
#   benchmarks/bird_at_rest.sh [bin folder, default build/bin]
#
# Each run waits SETTLE seconds (default 10) and measures MEASURE seconds
# (default 30); RUNS rounds (default 1) alternate the variants; the figures
# are the medians (of an even count, the mean of the middle two), as % of one
# core, and every run's figure is printed beside them. PROBE names another bird_window_probe.
# Aims: visible at most 1.1 x the element alone; hidden at most 1.5 x the
# empty bird window. Needs Xvfb, xcompmgr, dbus-daemon and sqlite3; not run by
# the tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/bin}" && pwd)
zelvo=$bin/zelvo
probe=${PROBE:-$bin/bird_window_probe}
settle=${SETTLE:-10}
measure=${MEASURE:-30}
runs=${RUNS:-1}
web=$(cd "$here/../web" && pwd)
for program in "$zelvo" "$probe"; do
  if [ ! -x "$program" ]; then
    echo "missing $program" >&2
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 181 220); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
    display=":$n"
    pids+=("$pid")
    break
  fi
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
mkdir -p "$work/run" && chmod 700 "$work/run"
export DISPLAY=$display NO_AT_BRIDGE=1 HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
xcompmgr >/dev/null 2>&1 &
pids+=($!)
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
sleep 0.3

database=$XDG_DATA_HOME/com.zelvo.desktop/zelvo.db

# Every process's stat line, read at once (a process may end meanwhile).
stats() {
  cat /proc/[0-9]*/stat 2>/dev/null || true
}

# The CPU ticks of a process and every process under it, children that ended
# included: each one's own ticks and those of its ended children (utime + stime
# + cutime + cstime), so a child that exits inside the window keeps its time.
tree_ticks() {
  stats | awk -v root="$1" '
    {
      pid = $1; line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " ")
      parent[pid] = f[2]; ticks[pid] = f[12] + f[13] + f[14] + f[15]
    }
    END {
      keep[root] = 1
      do { grew = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grew = 1 } } while (grew)
      total = 0
      for (p in keep) total += ticks[p]
      print total
    }'
}

# The process and every process under it.
tree_pids() {
  stats | awk -v root="$1" '
    { pid = $1; line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " "); parent[pid] = f[2] }
    END {
      keep[root] = 1
      do { grew = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grew = 1 } } while (grew)
      for (p in keep) print p
    }'
}

percent_of_core() {
  local before=$1 after=$2 seconds=$3
  awk -v a="$before" -v b="$after" -v s="$seconds" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.2f", (b - a) / hz / s * 100 }'
}

# The program with a settled user: profile asked (no first-run panel), one open
# task (the bird idle), presentation mode as given.
zelvo_cpu() {
  local presentation=$1
  sqlite3 "$database" "PRAGMA busy_timeout = 5000;
    UPDATE meta SET value = json_set(value, '$.profile.asked', json('true'),
      '$.presentation', json('$presentation')) WHERE key = 'settings';" >/dev/null
  "$zelvo" >/dev/null 2>>"$work/zelvo.err" &
  local pid=$!
  sleep "$settle"
  local before after
  before=$(tree_ticks "$pid")
  sleep "$measure"
  after=$(tree_ticks "$pid")
  local tree
  tree=$(tree_pids "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for child in $tree; do kill -KILL "$child" 2>/dev/null || true; done
  percent_of_core "$before" "$after" "$measure"
}

probe_cpu() {
  local variant=$1
  timeout $((settle + measure + 60)) "$probe" --web "$web" --size 112 --state idle --variant "$variant" \
    --settle "$settle" --seconds "$measure" 2>/dev/null | awk '/^cpu-percent/ { print $2 }'
}

# A first start makes the database; then the user is settled and has a task.
"$zelvo" >/dev/null 2>&1 &
first=$!
for _ in $(seq 1 200); do [ -s "$database" ] && break; sleep 0.1; done
sleep 2
kill -TERM "$first"
wait "$first" 2>/dev/null || true
sqlite3 "$database" "PRAGMA busy_timeout = 5000; INSERT INTO tasks (id, title, grp, source, created_at)
  VALUES ('0b8e9c1e-3c7a-4e5b-9f61-2d6c1a7b8e90', 'Something to do', 'tasks', 'manual', 0);" >/dev/null

for round in $(seq 1 "$runs"); do
  echo "element $(probe_cpu bird)" >>"$work/results"
  echo "visible $(zelvo_cpu false)" >>"$work/results"
  echo "empty $(probe_cpu empty)" >>"$work/results"
  echo "hidden $(zelvo_cpu true)" >>"$work/results"
  echo "round $round of $runs done" >&2
done

# The middle value, or the mean of the two middle ones for an even count.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$work/results" | median; }
runs_of() { awk -v k="$1" '$1 == k { printf "%s%s", sep, $2; sep = " " }' "$work/results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
element=$(field element)
visible=$(field visible)
empty=$(field empty)
hidden=$(field hidden)
[ -s "$work/zelvo.err" ] && sed 's/^/  zelvo said: /' "$work/zelvo.err" | sort -u | head -5 >&2
echo "The bird at rest, ${settle} s settle, ${measure} s measured, median of $runs (% of one core):"
printf '  %-36s %8s\n' "bird element alone (112 px, idle)" "$element" "zelvo, bird visible and idle" "$visible" \
  "empty bird window" "$empty" "zelvo, bird hidden" "$hidden"
echo "Every run, in the order taken (the medians above are of these):"
for variant in element visible empty hidden; do printf '  %-8s %s\n' "$variant" "$(runs_of "$variant")"; done
printf '  %-36s %8s  (aim at most 1.10)\n' "visible / element alone" "$(ratio "$visible" "$element")"
printf '  %-36s %8s  (aim at most 1.50)\n' "hidden / empty window" "$(ratio "$hidden" "$empty")"
