#!/usr/bin/env bash
# Time to the first window: zelvo's bird window against a bare GTK3 + WebKitGTK
# program with one transparent 200 x 170 window whose page comes from a custom
# scheme (benchmarks/first_window/bare_window.cpp).
#
#   benchmarks/first_window.sh [build folder, default build]
#
# Both run as a new user would: a database set up before (the profile asked,
# so no panel opens), fresh XDG folders and HOME for every run, no session bus
# (whatever a program starts of its own dies with it), one Xvfb for all runs.
# A run is the time from the start of the process until the X server maps the
# 200 x 170 window (first_window_watch), after which the program is ended. The
# two programs alternate, the first of each pair switching every round, after
# one unmeasured run of each. RUNS rounds (default 11); prints both medians and
# their ratio. Needs the targets zelvo, first_window_bare and first_window_watch
# (ninja -C build zelvo first_window_bare first_window_watch), Xvfb and sqlite3.
# ZELVO names another zelvo program to compare, for example a copy built from
# an older commit. Not run by the tests.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-11}
zelvo=${ZELVO:-$build/bin/zelvo}
bare=$build/bin/first_window_bare
watch=$build/bin/first_window_watch
for program in "$zelvo" "$bare" "$watch"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: ninja -C $build zelvo first_window_bare first_window_watch" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number far from the low ones that xvfb-run and the tests take.
display=""
for n in $(seq 90 130); do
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

# A fresh HOME with its XDG folders under $1, the database of $work/profile
# copied in.
fresh_home() {
  local home=$1
  mkdir -p "$home/run" "$home/data" "$home/config" "$home/cache"
  chmod 700 "$home/run"
  if [ -d "$work/profile" ]; then
    cp -a "$work/profile" "$home/data/com.zelvo.desktop"
  fi
}

# The environment of every run: nothing of the caller's but PATH and the locale.
run_env() {
  local home=$1
  echo "PATH=$PATH LANG=${LANG:-C.UTF-8} DISPLAY=$display HOME=$home XDG_RUNTIME_DIR=$home/run" \
    "XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache"
}

# Milliseconds from the start of $1 to its 200 x 170 window mapped.
once() {
  local program=$1 home
  home=$(mktemp -d "$work/home.XXXXXX")
  fresh_home "$home"
  # shellcheck disable=SC2046
  env -i $(run_env "$home") "$watch" 200 170 "$program" 2>"$home/stderr" | awk '{ print $2 }'
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "$program did not map its window:" >&2
    cat "$home/stderr" >&2
    return 1
  fi
  rm -rf "$home"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The database of a first start, with the profile marked as asked.
home=$work/setup
fresh_home "$home"
# shellcheck disable=SC2046
env -i $(run_env "$home") "$watch" 200 170 "$zelvo" >/dev/null 2>&1
sqlite3 "$home/data/com.zelvo.desktop/zelvo.db" \
  "UPDATE meta SET value = json_set(value, '$.profile.asked', json('true')) WHERE key = 'settings';" \
  "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
mv "$home/data/com.zelvo.desktop" "$work/profile"
rm -rf "$home"

once "$zelvo" >/dev/null
once "$bare" >/dev/null
zelvo_ms=()
bare_ms=()
for round in $(seq 1 "$runs"); do
  if ((round % 2)); then
    z=$(once "$zelvo")
    b=$(once "$bare")
  else
    b=$(once "$bare")
    z=$(once "$zelvo")
  fi
  zelvo_ms+=("$z")
  bare_ms+=("$b")
done

z=$(printf '%s\n' "${zelvo_ms[@]}" | median)
b=$(printf '%s\n' "${bare_ms[@]}" | median)
echo "zelvo runs (ms): ${zelvo_ms[*]}"
echo "bare runs (ms):  ${bare_ms[*]}"
printf 'start to window mapped, median of %d runs: zelvo %.1f ms, bare %.1f ms, ratio %.2f\n' \
  "$runs" "$z" "$b" "$(awk -v z="$z" -v b="$b" 'BEGIN { print z / b }')"
