#!/usr/bin/env bash
# `upgrade` against its floor (bench/upgrade_floor.cc: every file read whole once, every
# text coded in memory, both name passes in memory, and each file written whole where
# upgrade's protocol needs it on the disk, with the same fsyncs, links, renames and
# deletes) on beta databases of 27 partitions x SONGS songs (2000), once for each text
# size in SIZES ("1000 3000" bytes).
#
#   bench/compare_upgrade.sh
#
# Each round copies the database afresh for each program (the copy is not timed, and
# is synced to disk first), and the two programs take turns going first; RUNS rounds
# (5), medians. Both run pinned to one core (CORE, default the idlest one at the
# start). The floor's result must equal upgrade's byte for byte. Then one run of each
# under `strace -c -f` counts the system calls per song and the fsyncs of each (the
# same on both sides: about ten per partition with records, see "Durable, not only
# crash-safe" in docs/design-notes.md). Per size it prints both medians and the ratio
# (the median of the rounds' upgrade / floor), and last `ratio R`, the worst of the
# sizes. FLOOR_SYNC=0
# leaves the floor's syncs out (`upgrade` keeps its own), to show what they cost.
# The work happens under TMPDIR (/tmp unless set), whose file system the first line
# names: the syncs cost most of the time on a disk and next to nothing on tmpfs
# (TMPDIR=/dev/shm).
#
# BUILD_DIR (default: build) is the Release build; the three programs are built there
# (BENCH_JOBS parallel jobs, default every core).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/bench_lib.sh"
build="${BUILD_DIR:-$root/build}"
songs=${SONGS:-2000}
sizes=${SIZES:-"1000 3000"}
runs=${RUNS:-5}
core=${CORE:-$(idle_core)}
floor_options=()
[ "${FLOOR_SYNC:-1}" = 0 ] && floor_options=(--no-sync)

need_command strace strace

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! { { [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } &&
       cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target upgrade make_sample_database upgrade_floor; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
bin="$build/bin"

# Runs one program on a fresh copy of base in dir; prints the elapsed seconds.
timed() {
  local who=$1 base=$2 dir=$3
  rm -rf "$dir"
  cp -a "$base" "$dir"
  sync
  local start=$EPOCHREALTIME
  if [ "$who" = upgrade ]; then
    (cd "$dir" && printf 'yy    ' | taskset -c "$core" "$bin/upgrade" >/dev/null 2>&1)
  else
    taskset -c "$core" "$bin/upgrade_floor" "${floor_options[@]}" "$dir"
  fi
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# System calls and fsyncs of one run (all processes), from strace's summary.
syscalls() {
  local who=$1 base=$2 dir=$3
  rm -rf "$dir"
  cp -a "$base" "$dir"
  if [ "$who" = upgrade ]; then
    (cd "$dir" && printf 'yy    ' | strace -c -f -o "$work/strace.txt" "$bin/upgrade" >/dev/null 2>&1)
  else
    strace -c -f -o "$work/strace.txt" "$bin/upgrade_floor" "${floor_options[@]}" "$dir"
  fi
  awk '$NF == "total" { calls = $4 } $NF == "fsync" { syncs = $4 } END { print calls, syncs + 0 }' "$work/strace.txt"
}

echo "databases: 27 partitions x $songs songs, texts of ${sizes// / and } bytes; $runs rounds, core $core${floor_options:+, floor without syncs}; work directory on $(stat -f -c %T "$work") ($work)"
worst=0
for size in $sizes; do
  base="$work/base-$size"
  "$bin/make_sample_database" "$base" --songs "$songs" --text-bytes "$size"
  : >"$work/upgrade.times"
  : >"$work/floor.times"
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then order="upgrade floor"; else order="floor upgrade"; fi
    for who in $order; do timed "$who" "$base" "$work/$who" >>"$work/$who.times"; done
  done
  if ! diff -r "$work/upgrade" "$work/floor" >"$work/diff.txt"; then
    echo "the floor's result differs from upgrade's ($size-byte texts):" >&2
    head -n 5 "$work/diff.txt" >&2
    exit 1
  fi
  ours=$(median <"$work/upgrade.times")
  floor=$(median <"$work/floor.times")
  # Each round's ratio, then their median: a spell of a slower machine falls on both
  # sides of a round, where it can tip the medians of the two sides apart.
  ratio=$(paste "$work/upgrade.times" "$work/floor.times" | awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f", $1 }')
  worst=$(awk -v r="$ratio" -v w="$worst" 'BEGIN { print (r > w) ? r : w }')
  total=$((27 * songs))
  read -r ours_calls ours_syncs < <(syscalls upgrade "$base" "$work/upgrade")
  read -r floor_calls floor_syncs < <(syscalls floor "$base" "$work/floor")
  echo "$size-byte texts: upgrade $ours s, floor $floor s (medians of $(paste -sd' ' "$work/upgrade.times") and $(paste -sd' ' "$work/floor.times"))"
  awk -v o="$ours_calls" -v f="$floor_calls" -v n="$total" 'BEGIN {
    printf "  system calls: upgrade %d (%.2f a song), floor %d (%.2f a song), %.2f a song beyond the floor\n",
           o, o / n, f, f / n, (o - f) / n }'
  echo "  fsyncs: upgrade $ours_syncs, floor $floor_syncs"
  echo "  ratio $ratio"
  rm -rf "$base" "$work/upgrade" "$work/floor"
done
echo "ratio $worst"
