#!/usr/bin/env bash
# Times `upgrade` on a large beta database: 27 partitions of SONGS songs (2000 unless
# set) with TEXT_BYTES bytes of text each (3000 unless set), the whole chain from the
# beta to 1.3. Prints the database size, the elapsed time and the peak memory
# (/usr/bin/time -v). Builds the two programs it needs in BUILD_DIR (default
# build-bench/, Release) and works in a temporary directory that it removes.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_lib.sh
bench_setup upgrade make_sample_database
"$bin/make_sample_database" "$work/chorix" --songs "$songs" --text-bytes "$text_bytes"
before=$(du -sb "$work/chorix/DATA" | cut -f1)

# Both answers, then a key for each of the four steps.
(cd "$work/chorix" && printf 'yy    ' | /usr/bin/time -v -o "$work/time.txt" "$bin/upgrade" >/dev/null 2>&1)
after=$(du -sb "$work/chorix/DATA" | cut -f1)

echo "database: 27 partitions x $songs songs x $text_bytes bytes of text"
echo "DATA before: $before bytes, after: $after bytes"
grep -E 'Elapsed \(wall clock\)|User time|System time|Maximum resident set size' "$work/time.txt" | sed 's/^\t//'
echo "version: $(tr -d '\r' < "$work/chorix/version")"
