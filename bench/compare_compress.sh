#!/usr/bin/env bash
# Throughput of our song-text coder against `compress -b12` (ncompress) on one text file,
# single core: ours codes the file in entries of 64000 bytes within one process, compress
# codes it as one stream. Without TEXTFILE a song text of 20 MiB is generated. Ours is
# also measured on entries of 4000 bytes (song-sized), as a share of its 64000-byte
# throughput in the same run.
#
#   bench/compare_compress.sh [TEXTFILE]
#
# BUILD_DIR (default: build) is the Release build that holds bin/bench_compressor; it is
# configured and built when the program is missing. The last line is `ratio R`, ours
# (64000-byte entries) divided by compress -b12.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/bench_lib.sh"
build="${BUILD_DIR:-$root/build}"
bench="$build/bin/bench_compressor"
runs=9
core=${CORE:-$(idle_core)}  # both run pinned to this core

need_command compress ncompress

if [ ! -x "$bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bench_compressor >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
text=$(song_text "$bench" "$work" "$@")
size=$(stat -c %s "$text")
[ "$size" -gt 0 ] || { echo "empty text file: $text" >&2; exit 1; }

# Rounds of one pass of ours and one run of compress in turn, the best of each kept, so
# that a slow spell of a shared machine does not fall on one side only. The file is read
# from the page cache.
cat "$text" >/dev/null
ours=0
short=0
best=""
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a) ? b : a }'; }
for ((i = 0; i < runs; i++)); do
  pass=$(taskset -c "$core" "$bench" --compress-file="$text" --passes=1 | awk '$1 == "bytes_per_second" { print $2 }')
  ours=$(larger "$ours" "$pass")
  pass=$(taskset -c "$core" "$bench" --compress-file="$text" --passes=1 --entry-bytes=4000 | awk '$1 == "bytes_per_second" { print $2 }')
  short=$(larger "$short" "$pass")
  start=$EPOCHREALTIME
  taskset -c "$core" compress -b12 -c <"$text" >/dev/null
  end=$EPOCHREALTIME
  best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
done
theirs=$(awk -v n="$size" -v t="$best" 'BEGIN { printf "%.0f", n / t }')

echo "text: $text ($size bytes), $(nproc) cores, core $core used"
awk -v o="$ours" -v s="$short" -v c="$theirs" 'BEGIN {
  printf "ours (64000-byte entries): %.1f MB/s\n", o / 1e6
  printf "ours (4000-byte entries):  %.1f MB/s, %.2f of the 64000-byte throughput\n", s / 1e6, s / o
  printf "compress -b12:             %.1f MB/s\n", c / 1e6
  printf "ratio %.2f\n", o / c
}'
