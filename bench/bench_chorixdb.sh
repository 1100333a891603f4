#!/usr/bin/env bash
# Times `chorixdb check`, `export`, `list` and `list --sizes` against `upgrade` on the
# same large database: 27 partitions of SONGS songs (2000 unless set) with TEXT_BYTES bytes of text
# each (3000 unless set), as bench_upgrade.sh makes it. Each of ROUNDS rounds (3 unless
# set) copies the beta database, upgrades the copy, checks it, exports it as text,
# ChordPro and OpenLyrics and lists it both ways, one after the other, so that a slow
# spell of the shared machine falls on all alike. Prints every round, the best time (and
# the least CPU time) and peak memory of each, each song format's export against the
# text export, what `list` saves by not decoding (list --sizes / list), and the ratio
# last: the slower of check and export against upgrade. Builds what it needs in BUILD_DIR (default
# build-bench/, Release) and works in a temporary directory that it removes.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_lib.sh
bench_setup upgrade make_sample_database chorixdb
rounds=${ROUNDS:-3}
"$bin/make_sample_database" "$work/beta" --songs "$songs" --text-bytes "$text_bytes"
echo "database: 27 partitions x $songs songs x $text_bytes bytes of text, DATA $(du -sb "$work/beta/DATA" | cut -f1) bytes"

# timed NAME DIR INPUT COMMAND...: runs COMMAND in DIR with standard input from INPUT,
# appends "NAME seconds kilobytes user-seconds system-seconds" to the times.
timed() {
  local name=$1 dir=$2 input=$3
  shift 3
  (cd "$dir" && /usr/bin/time -f '%e %M %U %S' -o "$work/t" "$@" <"$input" >/dev/null)
  echo "$name $(cat "$work/t")" >>"$work/times"
}

: >"$work/times"
for round in $(seq "$rounds"); do
  rm -rf "$work/db" "$work/out" "$work/out-cho" "$work/out-xml"
  cp -r "$work/beta" "$work/db"
  # Both answers, then a key for each of the four steps.
  printf 'yy    ' >"$work/keys"
  timed upgrade "$work/db" "$work/keys" "$bin/upgrade"
  timed check "$work/db" /dev/null "$bin/chorixdb" check
  timed export "$work/db" /dev/null "$bin/chorixdb" export "$work/out"
  timed list "$work/db" /dev/null "$bin/chorixdb" list
  timed sizes "$work/db" /dev/null "$bin/chorixdb" list --sizes
  timed chordpro "$work/db" /dev/null "$bin/chorixdb" export --format chordpro "$work/out-cho"
  timed openlyrics "$work/db" /dev/null "$bin/chorixdb" export --format openlyrics "$work/out-xml"
  echo "round $round: $(tail -n 5 "$work/times" | awk '{printf "%s %s s  ", $1, $2}')"
done
"$bin/chorixdb" check "$work/db" | tail -n 1

awk '
  {
    if (!($1 in best) || $2 < best[$1]) best[$1] = $2
    if ($3 > mem[$1]) mem[$1] = $3
    if (!($1 in cpu) || $4 + $5 < cpu[$1]) cpu[$1] = $4 + $5
  }
  END {
    for (n in best) printf "best %-10s %6.2f s (CPU %.2f s), peak memory %d KiB\n", n, best[n], cpu[n], mem[n]
    printf "chordpro / export %.2f, openlyrics / export %.2f (CPU: %.2f, %.2f)\n", best["chordpro"] / best["export"],
           best["openlyrics"] / best["export"], cpu["chordpro"] / cpu["export"], cpu["openlyrics"] / cpu["export"]
    printf "list --sizes / list %.1f\n", best["sizes"] / (best["list"] > 0 ? best["list"] : 0.01)
    c = best["check"] / best["upgrade"]; e = best["export"] / best["upgrade"]
    printf "check / upgrade %.2f, export / upgrade %.2f\n", c, e
    printf "ratio %.2f\n", (c > e ? c : e)
  }' "$work/times"
