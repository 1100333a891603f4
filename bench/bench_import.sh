#!/usr/bin/env bash
# Times one `tabimprt` conversion of a large generated OLGA archive: GROUP_COUNT group
# archives (300 unless set) of SONGS tablature files each (30 unless set), of all five
# kinds. Prints the archive sizes, the elapsed time and the peak memory (/usr/bin/time),
# and checks the import archive with Info-ZIP. Builds the programs it needs in BUILD_DIR
# (default build-bench/, Release) and works in a temporary directory that it removes.
#
# The run has no controlling terminal (setsid), as in the tests, so the time is the
# conversion's and not the drawing of the screen. The peak memory is the largest
# resident set of any one process of the run: tabimprt, or doscmd and the archivers it
# starts one after the other (the figure covers the waited-for children).
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/import_common.sh
require time:/usr/bin/time util-linux:setsid unzip:unzip

build_dir=${BUILD_DIR:-build-bench}
groups=${GROUP_COUNT:-300}  # not GROUPS: bash keeps the user's group ids there
songs=${SONGS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_import_programs "$build_dir" "$work/build.log"
bin=$PWD/$build_dir/bin
setsid=$(command -v setsid)  # found before PATH is narrowed to the build
mkdir "$work/archives"
"$bin/make_sample_olga" "$work/archives/BIG.ZIP" --groups "$groups" --songs "$songs"

(cd "$work/archives" && PATH="$bin" COMSPEC="$bin/doscmd" CHORIX_SCREEN_LOG="$work/screen.log" \
  "$setsid" -w /usr/bin/time -v -o "$work/time.txt" "$bin/tabimprt" big </dev/null >"$work/out.txt")
if [ ! -f "$work/archives/c_BIG.zip" ] || [ -s "$work/out.txt" ]; then
  echo "The conversion failed:" >&2
  cat "$work/out.txt" "$work/screen.log" >&2
  exit 1
fi
unzip -tqq "$work/archives/c_BIG.zip"
made=$(unzip -Z1 "$work/archives/c_BIG.zip" | wc -l)
unzip -qq -o "$work/archives/c_BIG.zip" BAND_0000.ZIP -d "$work"
entries=$(unzip -Z1 "$work/BAND_0000.ZIP" | wc -l)

echo "input: BIG.ZIP, $groups groups x $songs tablature files, $(stat -c %s "$work/archives/BIG.ZIP") bytes"
echo "output: c_BIG.zip, $made group archives ($entries entries in the first), $(stat -c %s "$work/archives/c_BIG.zip") bytes"
grep -E 'Elapsed \(wall clock\)|User time|System time|Maximum resident set size' "$work/time.txt" | sed 's/^\t//'
