#!/usr/bin/env bash
# Our song-text coder on song-sized entries (4000 bytes) against its own throughput on
# 64000-byte entries, one text file cut both ways, single core. Without TEXTFILE a song
# text of 20 MiB is generated. ROUNDS rounds (9 unless set), each one pass of each size
# in turn (at least a quarter second each), the best of each kept, so that a slow spell
# of the shared machine does not fall on one side only; both pinned to one core (CORE,
# default the idlest). The last line is `ratio R`: the 4000-byte throughput over the
# 64000-byte one.
#
#   bench/compare_short_entries.sh [TEXTFILE]
#
# BUILD_DIR (default: build) is the Release build that holds bin/bench_compressor; it is
# configured and built when the program is missing. BASE_BIN, when set, names the bin/
# of another build whose bench_compressor is timed in the same rounds (before and
# after), and ONE_AT_A_TIME=1 codes each entry without the next at hand.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/bench_lib.sh"
build="${BUILD_DIR:-$root/build}"
bench="$build/bin/bench_compressor"
rounds=${ROUNDS:-9}
core=${CORE:-$(idle_core)}
flags=()
[ "${ONE_AT_A_TIME:-0}" = 1 ] && flags+=(--one-at-a-time)

if [ ! -x "$bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCHORIX_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bench_compressor >/dev/null
fi
sides=("$bench")
if [ -n "${BASE_BIN:-}" ]; then
  [ -x "$BASE_BIN/bench_compressor" ] || { echo "no bench_compressor in $BASE_BIN" >&2; exit 1; }
  sides+=("$BASE_BIN/bench_compressor")
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
text=$(song_text "$bench" "$work" "$@")
cat "$text" >/dev/null

# pass PROGRAM BYTES [FLAGS...]: the bytes per second of one pass in BYTES-byte entries.
pass() {
  taskset -c "$core" "$1" --compress-file="$text" --passes=1 --entry-bytes="$2" "${@:3}" |
    awk '$1 == "bytes_per_second" { print $2 }'
}

: >"$work/rates"
for ((r = 0; r < rounds; r++)); do
  for side in "${sides[@]}"; do
    name=new
    side_flags=("${flags[@]}")
    if [ "$side" != "$bench" ]; then name=base; side_flags=(); fi
    for bytes in 64000 4000; do echo "$name $bytes $(pass "$side" "$bytes" "${side_flags[@]}")" >>"$work/rates"; done
  done
done

echo "text: $text ($(stat -c %s "$text") bytes), core $core, $rounds rounds"
awk '
  { if ($3 > best[$1, $2]) best[$1, $2] = $3; seen[$1] = 1 }
  END {
    if ("base" in seen)
      printf "base: 64000-byte entries %.1f MB/s, 4000-byte entries %.1f MB/s, %.2f\n",
             best["base", 64000] / 1e6, best["base", 4000] / 1e6, best["base", 4000] / best["base", 64000]
    printf "ours: 64000-byte entries %.1f MB/s, 4000-byte entries %.1f MB/s\n", best["new", 64000] / 1e6,
           best["new", 4000] / 1e6
    printf "ratio %.2f\n", best["new", 4000] / best["new", 64000]
  }' "$work/rates"
