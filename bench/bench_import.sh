#!/usr/bin/env bash
# Times one tabimprt conversion of a large generated OLGA archive and reports the wall
# time and the peak memory: by default 300 groups of 30 tablature files each.
#
#   bash bench/bench_import.sh [GROUPS [SONGS]]      (BUILD_DIR selects the build, default build)
#
# The run is started without a controlling terminal (setsid), as the tests start it, so
# the time is the conversion's and not the drawing of the screen. The peak memory is
# the largest resident set of any process of the run: tabimprt, doscmd and the
# archivers that it starts one after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
groups=${1:-300}
songs=${2:-30}
bin=$PWD/$build/bin
for program in tabimprt doscmd pkunzip pkzip make_sample_olga; do
  if [ ! -x "$bin/$program" ]; then
    echo "$bin/$program is missing: build first (cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build -j)" >&2
    exit 1
  fi
done
for tool in time setsid unzip; do
  command -v "$tool" > /dev/null || { echo "$tool is needed (apt-get install -y time util-linux unzip)" >&2; exit 1; }
done
time_program=$(command -v time)  # the program, not the shell's keyword
[ "$time_program" != time ] || time_program=/usr/bin/time
setsid_program=$(command -v setsid)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/make_sample_olga" "$work/BIG.ZIP" --groups "$groups" --songs "$songs"
echo "input: $groups groups of $songs files, $(stat -c %s "$work/BIG.ZIP") bytes"

(cd "$work" && PATH="$bin" COMSPEC="$bin/doscmd" CHORIX_SCREEN_LOG="$work/screen.log" \
  "$setsid_program" -w "$time_program" -f '%e %M %x' -o "$work/time.txt" "$bin/tabimprt" big < /dev/null > "$work/out.txt")
read -r seconds peak_kb code < "$work/time.txt"
if [ "$code" != 0 ] || [ ! -f "$work/c_BIG.zip" ]; then
  echo "the conversion failed (exit $code):" >&2
  cat "$work/out.txt" "$work/screen.log" >&2
  exit 1
fi

made=$(unzip -Z1 "$work/c_BIG.zip" | wc -l)
(cd "$work" && unzip -qq -o c_BIG.zip BAND_0000.ZIP)
entries=$(unzip -Z1 "$work/BAND_0000.ZIP" | wc -l)
echo "output: $made group archives ($entries entries in the first), $(stat -c %s "$work/c_BIG.zip") bytes"
echo "time: ${seconds} s   peak memory: ${peak_kb} KiB (largest process)"
