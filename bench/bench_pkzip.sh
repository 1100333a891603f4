#!/usr/bin/env bash
# Times one run of `pkzip -ex` on a small archive (three short files, the archive updated
# in place), for the pkzip of revision BEFORE and the one of this tree, 200 runs a loop,
# the two loops in turn for ROUNDS rounds (5 unless set; the order swaps each round, so a
# slow spell of a shared machine falls on both). Prints each loop's time per run, the
# medians, and `ratio R` (before / after) last.
#
#   bash bench/bench_pkzip.sh BEFORE      BEFORE: a git revision, or a pkzip executable
#
# The tree's pkzip is built in BUILD_DIR (default build-bench/, Release); a revision's in
# a temporary directory, which the script removes.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

build_dir=${BUILD_DIR:-build-bench}
rounds=${ROUNDS:-5}
runs=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # source dir, build dir
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DCHORIX_BENCH=OFF >"$work/build.log" 2>&1 &&
    cmake --build "$2" -j "$(nproc)" --target pkzip >>"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
}
build . "$build_dir"
after=$PWD/$build_dir/bin/pkzip
if [ -x "$1" ] && [ -f "$1" ]; then
  before=$(realpath "$1")
else
  mkdir "$work/src"
  git archive "$1" | tar -x -C "$work/src"
  build "$work/src" "$work/build"
  before=$work/build/bin/pkzip
fi

mkdir "$work/files"
for name in A.CRD B.TAB C.PRO; do printf 'G C D\r\nsome words\r\n' >"$work/files/$name"; done
cd "$work/files"
"$after" -ex ../small >/dev/null  # the archive that every run updates

loop() {  # pkzip; prints milliseconds per run
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$1" -ex ../small >/dev/null; done
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n=$runs 'BEGIN { printf "%.3f\n", t / n / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

: >"$work/before.txt"
: >"$work/after.txt"
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then
    b=$(loop "$before"); a=$(loop "$after")
  else
    a=$(loop "$after"); b=$(loop "$before")
  fi
  echo "$b" >>"$work/before.txt"
  echo "$a" >>"$work/after.txt"
  echo "round $round: before $b ms/run   after $a ms/run"
done
unzip -tqq "$work/small.ZIP"
b=$(median <"$work/before.txt")
a=$(median <"$work/after.txt")
echo "median: before $b ms/run   after $a ms/run"
awk -v b="$b" -v a="$a" 'BEGIN { printf "ratio %.2f\n", b / a }'
