#!/usr/bin/env bash
# `chorixdb check` of this tree against another build of it on the same upgraded
# database (27 partitions x SONGS songs x TEXT_BYTES bytes, as bench_upgrade.sh makes
# it): ROUNDS rounds (7 unless set), each running both once, in turn and each round in
# the other order, both pinned to one core (CORE, default the idlest). Prints the best
# and the median elapsed time of each, and last `ratio R`: the other build's median
# time over this one's (this tree's speed over the other's).
#
#   BASE_BIN=/path/to/other/bin bench/compare_check.sh
#
# BASE_BIN is the bin/ directory of the other build (it needs chorixdb). BUILD_DIR
# (default build-bench/) is where this tree's programs are built, for Release.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_lib.sh
: "${BASE_BIN:?BASE_BIN must name the bin/ directory of the build to compare with}"
[ -x "$BASE_BIN/chorixdb" ] || { echo "no chorixdb in $BASE_BIN" >&2; exit 1; }
bench_setup upgrade make_sample_database chorixdb
rounds=${ROUNDS:-7}
core=${CORE:-$(idle_core)}

"$bin/make_sample_database" "$work/db" --songs "$songs" --text-bytes "$text_bytes"
printf 'yy    ' >"$work/keys"
(cd "$work/db" && "$bin/upgrade" <"$work/keys" >/dev/null 2>&1)
echo "database: 27 partitions x $songs songs x $text_bytes bytes of text, DATA $(du -sb "$work/db/DATA" | cut -f1) bytes upgraded; core $core"

# timed NAME BIN: one check of the database by BIN/chorixdb, its elapsed seconds appended
# to the times as "NAME seconds". Both must find the database sound.
timed() {
  local start end
  start=$EPOCHREALTIME
  (cd "$work/db" && taskset -c "$core" "$2/chorixdb" check --quiet >/dev/null)
  end=$EPOCHREALTIME
  echo "$1 $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')" >>"$work/times"
}

: >"$work/times"
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    timed base "$BASE_BIN"; timed new "$bin"
  else
    timed new "$bin"; timed base "$BASE_BIN"
  fi
  echo "round $round: $(tail -n 2 "$work/times" | sort | awk '{printf "%s %s s  ", $1, $2}')"
done

sort -k1,1 -k2,2n "$work/times" | awk '
  { t[$1, ++n[$1]] = $2 }
  END {
    for (side in n) {
      m = n[side]
      median[side] = (m % 2) ? t[side, (m + 1) / 2] : (t[side, m / 2] + t[side, m / 2 + 1]) / 2
      printf "%-4s best %.3f s, median %.3f s\n", side, t[side, 1], median[side]
    }
    printf "ratio %.2f\n", median["base"] / median["new"]
  }'
