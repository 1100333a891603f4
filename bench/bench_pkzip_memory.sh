#!/usr/bin/env bash
# The peak memory of `pkzip -ex` on import archives of SIZES megabytes ("200 600" unless
# set; 1,200 members each, of random bytes, as group archives hardly compress):
#   pack     a new archive of the whole directory,
#   append   one new file to the existing archive (its members kept as they are),
#   replace  the archive's first member, so that every other one is copied after it;
# then a pack of 8 members of 2 MiB, the largest that pkzip deflates whole in memory.
# Prints each run's peak resident set (/usr/bin/time) and checks each archive with
# Info-ZIP; last, `ratio R`: the largest peak over the bound of 16 MiB (at most 1 meets
# it). PKZIP names another pkzip to measure (an older build, say); by default the one of
# BUILD_DIR (default build-bench/, Release) is built and measured. The work happens
# under TMPDIR (/tmp unless set) and needs about three times the largest size free.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/import_common.sh
require time:/usr/bin/time unzip:unzip

build_dir=${BUILD_DIR:-build-bench}
sizes=${SIZES:-"200 600"}
members=1200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${PKZIP:-}" ]; then
  pkzip=$(realpath "$PKZIP")
else
  { cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCHORIX_BENCH=OFF &&
    cmake --build "$build_dir" -j "$(nproc)" --target pkzip; } >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  pkzip=$PWD/$build_dir/bin/pkzip
fi

worst=0
run() {  # label, directory: packs it into $work/out/IMPORT.ZIP
  (cd "$2" && /usr/bin/time -f %M -o "$work/rss.txt" "$pkzip" -ex ../out/IMPORT >"$work/log.txt") ||
    { cat "$work/log.txt" >&2; exit 1; }
  unzip -tqq "$work/out/IMPORT.ZIP" >/dev/null
  local kib
  kib=$(cat "$work/rss.txt")
  echo "$1: peak RSS $((kib / 1024)) MiB ($kib KiB), archive $(($(stat -c %s "$work/out/IMPORT.ZIP") >> 20)) MiB"
  worst=$((kib > worst ? kib : worst))
}

for mb in $sizes; do
  rm -rf "$work/files" "$work/one" "$work/first" "$work/out"
  mkdir "$work/files" "$work/one" "$work/first" "$work/out"
  for ((i = 0; i < members; i++)); do
    head -c $((mb * 1048576 / members)) /dev/urandom >"$(printf '%s/files/G%04d.ZIP' "$work" "$i")"
  done
  head -c 100000 /dev/urandom >"$work/one/NEW.ZIP"
  head -c 100000 /dev/urandom >"$work/first/G0000.ZIP"
  run "$mb MB pack" "$work/files"
  run "$mb MB append" "$work/one"
  run "$mb MB replace" "$work/first"
done
rm -rf "$work/files" "$work/out"
mkdir "$work/files" "$work/out"
for ((i = 0; i < 8; i++)); do head -c 2097152 /dev/urandom >"$work/files/L$i.ZIP"; done
run "8 x 2 MiB pack" "$work/files"
awk -v w="$worst" 'BEGIN { printf "ratio %.2f\n", w / 16384 }'
