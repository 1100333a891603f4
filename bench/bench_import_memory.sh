#!/usr/bin/env bash
# The peak memory of whole `tabimprt` runs whose import archive c_BIG.zip reaches SIZES
# megabytes ("200 600" unless set):
#   pack    an OLGA archive BIG.ZIP of groups of about 10 MB each converted into a new
#           c_BIG.zip;
#   update  a second BIG.ZIP of two groups, the first one again and a new one, converted
#           into the existing c_BIG.zip: its first member replaced, so that every other
#           one is copied after it, and one appended.
# A group holds three tablature files of 3 MiB (pkzip streams them through zlib) and
# one of just under 2 MiB (the largest that pkzip deflates whole in memory), lines of
# random characters that hardly compress, so that the archives are as large as the
# texts.
# For each run it prints the peak resident set of tabimprt itself and of the largest of
# its descendants (doscmd, pkunzip, pkzip: bench/peak_rss.py reads them while they run)
# and the largest of any one process, exact (ru_maxrss); it checks each c_BIG.zip with
# Info-ZIP. Last, `ratio R`: the largest of these peaks in all runs over the bound of
# 16 MiB (at most 1 meets it). The programs are built in BUILD_DIR (default build-bench/, Release);
# the work happens under TMPDIR (/tmp unless set) and needs about five times the largest
# size free. PIN (the last CPU unless set; PIN= pins nothing) is the CPU the runs use.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/import_common.sh
require time:/usr/bin/time unzip:unzip python3:python3

build_dir=${BUILD_DIR:-build-bench}
sizes=${SIZES:-"200 600"}
pin=${PIN-$(($(nproc) - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_import_programs "$build_dir" "$work/build.log"
bin=$PWD/$build_dir/bin
python=$(python3 -c "import sys; print(sys.executable)")  # itself, found before PATH is narrowed to the build
peak_rss=$PWD/bench/peak_rss.py
pinned=()
[ -n "$pin" ] && pinned=("$(command -v taskset)" -c "$pin")

# make_olga OUT N...: an OLGA archive of the groups GROUP_N (stored, so that making it
# costs little), each one the same group archive of the texts in $work/texts.
make_olga() {
  "$python" - "$work/texts" "$@" <<'EOF'
import io, os, sys, zipfile
texts, out, numbers = sys.argv[1], sys.argv[2], [int(n) for n in sys.argv[3:]]
group = io.BytesIO()
with zipfile.ZipFile(group, "w", zipfile.ZIP_STORED) as z:
    for name in sorted(os.listdir(texts)):
        z.write(os.path.join(texts, name), name)
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for i in numbers:
        z.writestr("GROUP_%04d.ZIP" % i, group.getvalue())
EOF
}

mkdir "$work/texts"
"$python" - "$work/texts" <<'EOF'
import os, sys
# Lines of 200 printable characters from 223 (no control character, no DOS end of file).
table = bytes(0x21 + b % 223 for b in range(256))
for name, size in (("SONG_1.TAB", 3 << 20), ("SONG_2.TAB", 3 << 20), ("SONG_3.TAB", 3 << 20), ("CHORDS.CRD", 2 << 20)):
    lines = size // 202
    raw = os.urandom(lines * 200).translate(table)
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(b"".join(raw[i * 200:(i + 1) * 200] + b"\r\n" for i in range(lines)))
EOF

worst=0
run() {  # label, expected member count: converts $work/run/BIG.ZIP
  (cd "$work/run" && PATH="$bin" COMSPEC="$bin/doscmd" CHORIX_SCREEN_LOG="$work/screen.log" \
    "${pinned[@]}" "$python" "$peak_rss" "$work/peak.txt" "$bin/tabimprt" big </dev/null >"$work/out.txt") ||
    { echo "$1: tabimprt failed" >&2; cat "$work/out.txt" "$work/screen.log" >&2; exit 1; }
  unzip -tqq "$work/run/c_BIG.zip" >/dev/null
  local members own descendant name largest
  members=$(unzip -Z1 "$work/run/c_BIG.zip" | wc -l)
  [ "$members" -eq "$2" ] || { echo "$1: c_BIG.zip holds $members groups, not $2" >&2; exit 1; }
  read -r _ own <<<"$(grep '^own' "$work/peak.txt")"
  read -r _ descendant name <<<"$(grep '^descendant' "$work/peak.txt")"
  read -r _ largest <<<"$(grep '^largest' "$work/peak.txt")"
  echo "$1: c_BIG.zip $(($(stat -c %s "$work/run/c_BIG.zip") / 1000000)) MB, $members groups; peak RSS:" \
       "tabimprt $own KiB, largest descendant $descendant KiB ($name), largest process $largest KiB"
  local peak
  for peak in "$own" "$descendant" "$largest"; do worst=$((peak > worst ? peak : worst)); done
}

group_bytes=$(du -cb "$work/texts" | awk 'END { print $1 }')
for mb in $sizes; do
  groups=$(((mb * 1000000 + group_bytes - 1) / group_bytes))
  rm -rf "$work/run"
  mkdir "$work/run"
  make_olga "$work/run/BIG.ZIP" $(seq 0 $((groups - 1)))
  run "$mb MB pack" "$groups"
  make_olga "$work/run/BIG.ZIP" 0 "$groups"
  run "$mb MB update" "$((groups + 1))"
done
awk -v w="$worst" 'BEGIN { printf "ratio %.2f\n", w / 16384 }'
