#!/usr/bin/env bash
# mail-read on a generated Maildir++ store of 10,000 and 100,000 mails (a year
# of mail: nine in ten in the INBOX, some sent, some filed), against `find`
# listing the same folders: the full read with its replies scan, and the
# mail-only read of the last seven days (at most 150 mails). Each figure is the
# median of RUNS runs (default 7) on a warm cache; the ratios are to the
# listing measured in the same run. Aim: the mail-only read at most 20 times
# the listing. Not run by the tests.
#
#   benchmarks/mail_read.sh [bin folder, default build/bin]   (SIZES="10000 100000")
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-build/bin}" && pwd)
runs=${RUNS:-7}
sizes=${SIZES:-10000 100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Milliseconds (with tenths) of one run of the command, its output dropped.
time_once() {
  local t0 t1
  t0=$(now_ns)
  "$@" >/dev/null
  t1=$(now_ns)
  awk -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f\n", ns / 1e6 }'
}

# The median over the runs, after one run that warms the cache.
measure() {
  local times=()
  "$@" >/dev/null
  for _ in $(seq 1 "$runs"); do
    times+=("$(time_once "$@")")
  done
  printf '%s\n' "${times[@]}" | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1fx", a / b }'; }

printf '%-10s %12s %12s %12s %10s %10s\n' "mails" "find (ms)" "mail (ms)" "full (ms)" "mail/find" "full/find"
for size in $sizes; do
  store=$work/store-$size
  now_ms=$(($(date +%s) * 1000))
  python3 "$here/tests/mailread/make_maildir.py" "$store" "$now_ms" --bulk "$size"
  mkdir -p "$work/data-$size/com.zelvo.desktop"
  printf '{"mailStore": "%s"}\n' "$store" >"$work/data-$size/com.zelvo.desktop/installation.json"
  since=$(date -u -d "@$((now_ms / 1000 - 7 * 86400))" +%Y-%m-%dT%H:%M:%S.000Z)
  run() { env HOME="$work" XDG_DATA_HOME="$work/data-$size" "$bin/mail-read" "$@"; }

  listing=$(measure find "$store" -type f)
  mail_only=$(measure run -MailOnly -MailSince "$since" -MailMax 150)
  full=$(measure run -JiraDays 7 -JiraDomain acme.atlassian.net -DeliverablesDays 10 \
    -DeliverablesFrom pmo@acme.example -DeliverablesSubject Deliverables -RepliesDays 7)
  printf '%-10s %12s %12s %12s %10s %10s\n' "$size" "$listing" "$mail_only" "$full" \
    "$(ratio "$mail_only" "$listing")" "$(ratio "$full" "$listing")"
  rm -rf "$store"
done
