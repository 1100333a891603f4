#!/usr/bin/env bash
# What the distribution's hardening flags cost at start-up, where the import pays it: per
# group archive the importer starts doscmd twice, pkunzip once and pkzip once. One round
# runs that for a small group (three short tablature files) RUNS times (200 unless set)
# with the plain release programs and RUNS times with the hardened ones of the package
# (scripts/build_hardened.sh), both stripped as the package ships them and pinned to the
# idlest core; ROUNDS rounds (9 unless set), the order swapping each round, so that a
# slow spell of a shared machine falls on both. Prints each round's wall and CPU
# milliseconds per group (CPU: user and system time of the programs, less disturbed by
# the machine's other work), the medians and the best CPU figures, and `ratio R`
# (hardened / plain, of the best CPU figures: the runs least disturbed) last.
#
# The plain programs are built in BUILD_DIR (default build-bench/), the hardened ones in
# HARDENED_BUILD_DIR (default build-deb/).
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/bench_lib.sh
. bench/import_common.sh
require util-linux:taskset binutils:strip
rounds=${ROUNDS:-9}
runs=${RUNS:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_import_programs "${BUILD_DIR:-build-bench}" "$work/build.log"
BUILD_DIR=${HARDENED_BUILD_DIR:-build-deb} bash scripts/build_hardened.sh >"$work/hardened.log" 2>&1 ||
  { cat "$work/hardened.log" >&2; exit 1; }
for side in plain hardened; do
  [ "$side" = plain ] && from=${BUILD_DIR:-build-bench}/bin || from=${HARDENED_BUILD_DIR:-build-deb}/bin
  mkdir "$work/$side"
  for program in doscmd pkunzip pkzip; do strip -o "$work/$side/$program" "$from/$program"; done
done
readelf -d "$work/hardened/pkzip" | grep -q BIND_NOW || { echo "the hardened pkzip is not linked with bind-now" >&2; exit 1; }

# The group archive, and the directories of one group's two commands.
mkdir -p "$work/group/b" "$work/texts"
for name in A.CRD B.TAB C.PRO; do printf 'G C D\r\nsome words\r\n' >"$work/texts/$name"; done
(cd "$work/texts" && "$work/plain/pkzip" -ex ../group/GROUP.ZIP >/dev/null)

# One loop of a side: prints the wall and the CPU milliseconds (user and system, of every
# program it ran) per group.
loop() {
  local start end
  start=$(date +%s%N)
  (
    cd "$work/group"
    export PATH=$work/$1
    for ((i = 0; i < runs; i++)); do
      "$work/$1/doscmd" /C pkunzip -o GROUP.ZIP b '*.crd' '*.tab' '*.pro' '>' list.txt
      cd b && "$work/$1/doscmd" /C pkzip -ex ..\\OUT.ZIP '>' NUL && cd ..
    done
    times
  ) >"$work/times.txt"
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n="$runs" 'END { split($1, u, "m"); split($2, s, "m")
    printf "%.3f %.3f\n", t / n / 1e6, (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000 / n }' "$work/times.txt"
}
core=${CORE:-$(idle_core)}
taskset -cp "$core" $$ >/dev/null  # this shell, and so every program it starts
: >"$work/plain.txt"
: >"$work/hardened.txt"
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then order="plain hardened"; else order="hardened plain"; fi
  for side in $order; do loop "$side" >>"$work/$side.txt"; done
  echo "round $round: plain $(tail -n 1 "$work/plain.txt")   hardened $(tail -n 1 "$work/hardened.txt")   (wall, CPU ms/group)"
done
[ "$(unzip -Z1 "$work/group/OUT.ZIP" | wc -l)" -eq 3 ] || { echo "the group was not packed" >&2; exit 1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
best() { sort -n | sed -n 1p; }
column() { cut -d' ' -f"$1" "$work/$2.txt"; }
for figure in "median wall:1:median" "median CPU:2:median" "best CPU:2:best"; do
  IFS=: read -r label field pick <<<"$figure"
  p=$(column "$field" plain | $pick)
  h=$(column "$field" hardened | $pick)
  printf '%-12s plain %s   hardened %s ms/group\n' "$label:" "$p" "$h"
done
echo "(core $core, $runs groups a loop, $rounds rounds)"
awk -v p="$p" -v h="$h" 'BEGIN { printf "ratio %.3f\n", h / p }'
