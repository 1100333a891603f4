#!/usr/bin/env bash
# bench/compare_import.sh [ARCHIVE]
#
# Times `tabimprt` with our archivers (doscmd, pkunzip, pkzip) against an Info-ZIP
# pipeline written below that does the same work on the same archive: unzip the outer
# archive, for each group unzip its tablature kinds, turn each file into an import
# entry as tabimprt does (group line, "@tab: " title line, empty line, the body lines
# with their leading run of ! % @ taken off, CR LF), zip -9 each group and then the
# whole. Runs alternate between the two, ROUNDS times (5), and the medians are
# compared. Without ARCHIVE the shapes 300 groups x 30 files, 30 x 300 and 1 x 3000 are
# generated; SHAPES ("GROUPSxFILES ...") chooses others. Prints per shape both medians
# and the ratio (ours / pipeline), then:
#   - the exponent of tabimprt's time in files per group from 1 x 1000 to 1 x 3000
#     (whole run, and tabimprt's own CPU time when perf is there),
#   - pkunzip against unzip on one archive of 8000 members (UNZIP_MEMBERS),
#   - last, the worst ratio of the shapes.
# BASELINE_BIN names directories (separated by ':') of other builds of the four
# programs (an older tabimprt, say, or one with a single program changed) to time as
# further sides, each reported with its own ratio to the pipeline; the ratio that counts
# stays ours / pipeline.
# Everything is pinned to one CPU (PIN, the last one unless set; PIN= pins nothing),
# both sides alike. The programs are built in BUILD_DIR (default build-bench/, Release).
# The work happens under TMPDIR (/tmp unless set), whose file system the first line
# names: on an ext4 without a journal every new file's inode is sought past the inodes
# freed in the last 30 s of its block group, which makes both sides' times swing by
# several times from round to round; TMPDIR=/dev/shm measures without that.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/import_common.sh
require util-linux:setsid unzip:unzip zip:zip python3:python3

build_dir=${BUILD_DIR:-build-bench}
rounds=${ROUNDS:-5}
shapes=${SHAPES:-"300x30 30x300 1x3000"}
unzip_members=${UNZIP_MEMBERS:-8000}
pin=${PIN-$(($(nproc) - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_import_programs "$build_dir" "$work/build.log"
bin=$PWD/$build_dir/bin
setsid=$(command -v setsid)
export LC_ALL=C

# One import entry per tablature file, as tabimprt writes it: lines end at CR, at CR LF
# and at an LF alone; the title is the name without its extension, underscores as
# blanks, " (bass)" for a four-letter extension (.btab).
cat >"$work/entry.awk" <<'EOF'
BEGIN { RS = "\r\n?|\n" }
FNR == 1 {
  if (out != "") close(out)
  out = outdir "/" FILENAME
  title = FILENAME
  dot = match(title, /\.[^.]*$/)
  bass = dot && length(title) - dot == 4
  if (dot) title = substr(title, 1, dot - 1)
  gsub(/_/, " ", title)
  if (bass) title = title " (bass)"
  printf "%s\r\n@tab: %s\r\n\r\n", group, title > out
}
{
  sub(/^[!%@]+/, "")
  printf "%s\r\n", $0 > out
}
EOF

# The Info-ZIP pipeline in directory $1 on archive $2.ZIP, making c_$2.zip.
pipeline() {
  local dir=$1 name=$2 group tablatures
  rm -rf "$dir/p" "$dir/c_$name.zip"
  mkdir -p "$dir/p/groups" "$dir/p/b" "$dir/p/e" "$dir/p/conv"
  unzip -qq -o -C "$dir/$name.ZIP" '*.zip' -d "$dir/p/groups" || [ $? -eq 11 ]
  for inner in "$dir"/p/groups/*; do
    group=${inner##*/}
    group=${group%.*}
    unzip -qq -o -C "$inner" '*.crd' '*.tab' '*.pro' '*.num' '*.btab' -d "$dir/p/b" || [ $? -eq 11 ]
    tablatures=("$dir"/p/b/*)
    if [ -e "${tablatures[0]}" ]; then
      (cd "$dir/p/b" && awk -v group="!${group//_/ }" -v outdir=../e -f "$work/entry.awk" -- *)
      (cd "$dir/p/e" && zip -qq -9 "../conv/$group.ZIP" -- *)
      rm -f "$dir"/p/b/* "$dir"/p/e/*
    fi
  done
  (cd "$dir/p/conv" && zip -qq -9 "../../c_$name.zip" -- *)
  rm -rf "$dir/p"
}

# tabimprt of bin directory $3 (ours unless given) in directory $1 on archive $2.ZIP,
# without a controlling terminal.
ours() {
  local dir=$1 name=$2 programs=${3:-$bin}
  rm -f "$dir/c_$name.zip"
  (cd "$dir" && PATH="$programs" COMSPEC="$programs/doscmd" "$setsid" -w "$programs/tabimprt" "$name" </dev/null >"$dir/out.txt")
  if [ ! -f "$dir/c_$name.zip" ] || [ -s "$dir/out.txt" ]; then
    echo "tabimprt failed in $dir" >&2
    exit 1
  fi
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The two import archives hold the same group archives with the same entries.
same_entries() {
  python3 - "$1" "$2" <<'EOF'
import io, sys, zipfile
def entries(path):
    outer = zipfile.ZipFile(path)
    found = {}
    for member in outer.infolist():
        inner = zipfile.ZipFile(io.BytesIO(outer.read(member)))
        found[member.filename.upper()] = sorted((i.filename, inner.read(i)) for i in inner.infolist())
    return found
a, b = entries(sys.argv[1]), entries(sys.argv[2])
if a != b:
    sys.exit("the pipeline's entries differ from tabimprt's (%d and %d groups)" % (len(a), len(b)))
EOF
}

IFS=: read -r -a baselines <<<"${BASELINE_BIN:-}"

# Times ours and the pipeline on $2.ZIP in $1 (and the programs of each BASELINE_BIN
# directory), in turn, each round in another order; sets ours_us, pipe_us and base_us
# (medians, one per baseline) and checks once that ours and the pipeline made the same
# entries.
compare() {
  local dir=$1 name=$2 t side b sides=(ours pipe)
  local -A took=()
  for ((b = 0; b < ${#baselines[@]}; b++)); do sides+=("base$b"); done
  for side in "${sides[@]}"; do
    mkdir -p "$dir/$side"
    cp "$dir/$name.ZIP" "$dir/$side/"
  done
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < ${#sides[@]}; i++)); do
      side=${sides[(i + r) % ${#sides[@]}]}
      t=${EPOCHREALTIME/./}
      case $side in
        ours) ours "$dir/ours" "$name" ;;
        pipe) pipeline "$dir/pipe" "$name" ;;
        base*) ours "$dir/$side" "$name" "${baselines[${side#base}]}" ;;
      esac
      took[$side]+="$((${EPOCHREALTIME/./} - t)) "
    done
  done
  same_entries "$dir/ours/c_$name.zip" "$dir/pipe/c_$name.zip"
  ours_us=$(median ${took[ours]})
  pipe_us=$(median ${took[pipe]})
  base_us=()
  for ((b = 0; b < ${#baselines[@]}; b++)); do base_us+=("$(median ${took[base$b]})"); done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The rest of the script runs pinned: itself, and so every program it starts.
[ -n "$pin" ] && taskset -cp "$pin" $$ >/dev/null

worst=0
report_shape() {
  local label=$1 r
  r=$(ratio "$ours_us" "$pipe_us")
  echo "$label: tabimprt $(seconds "$ours_us") s   Info-ZIP pipeline $(seconds "$pipe_us") s   ratio $r"
  for ((b = 0; b < ${#baselines[@]}; b++)); do
    echo "  baseline ${baselines[b]}: $(seconds "${base_us[b]}") s   ratio $(ratio "${base_us[b]}" "$pipe_us")"
  done
  worst=$(awk -v w="$worst" -v r="$r" 'BEGIN { print (r > w) ? r : w }')
}

echo "rounds: $rounds, pinned to CPU ${pin:-none}, work directory on $(stat -f -c %T "$work") ($work)"
if [ $# -ge 1 ]; then
  name=$(basename "$1")
  name=${name%.*}
  mkdir "$work/given"
  cp "$1" "$work/given/$name.ZIP"
  compare "$work/given" "$name"
  report_shape "$(basename "$1")"
else
  for shape in $shapes; do
    g=${shape%x*}
    s=${shape#*x}
    mkdir "$work/$shape"
    "$bin/make_sample_olga" "$work/$shape/BIG.ZIP" --groups "$g" --songs "$s"
    compare "$work/$shape" BIG
    report_shape "$g groups x $s files"
    rm -rf "${work:?}/$shape"
  done

  # Linear in files per group: 1 x 1000 against 1 x 3000, in turn.
  for s in 1000 3000; do
    mkdir -p "$work/lin$s"
    "$bin/make_sample_olga" "$work/lin$s/BIG.ZIP" --groups 1 --songs "$s"
  done
  perf=$(command -v perf || true)
  [ -n "$perf" ] && ! "$perf" stat --no-inherit -e task-clock true >/dev/null 2>&1 && perf=""
  declare -A wall cpu
  for ((r = 0; r < rounds; r++)); do
    for s in 1000 3000; do
      t=${EPOCHREALTIME/./}
      if [ -n "$perf" ]; then
        # tabimprt's own CPU time, its children left out.
        (cd "$work/lin$s" && rm -f c_BIG.zip && PATH="$bin" COMSPEC="$bin/doscmd" "$setsid" -w \
           "$perf" stat --no-inherit -x, -e task-clock -o "$work/perf.txt" "$bin/tabimprt" BIG </dev/null >/dev/null)
        cpu[$s]+="$(awk -F, '/task-clock/ { printf "%d", $1 * 1000 }' "$work/perf.txt") "
      else
        ours "$work/lin$s" BIG
      fi
      wall[$s]+="$((${EPOCHREALTIME/./} - t)) "
    done
  done
  w1=$(median ${wall[1000]}) w3=$(median ${wall[3000]})
  exponent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", log(b / a) / log(3) }'; }
  echo "1 x 1000: $(seconds "$w1") s, 1 x 3000: $(seconds "$w3") s: exponent $(exponent "$w1" "$w3") (whole run)"
  if [ -n "$perf" ]; then
    c1=$(median ${cpu[1000]}) c3=$(median ${cpu[3000]})
    echo "tabimprt's own CPU time: $(seconds "$c1") s and $(seconds "$c3") s: exponent $(exponent "$c1" "$c3")"
  fi
  rm -rf "$work"/lin*

  # pkunzip against unzip: every member of one archive into an empty directory.
  mkdir "$work/unzip"
  "$bin/make_sample_olga" "$work/unzip/OUTER.ZIP" --groups 1 --songs "$unzip_members"
  (cd "$work/unzip" && unzip -qq OUTER.ZIP && mv BAND_0000.ZIP MANY.ZIP)
  a=() b=()
  for ((r = 0; r < rounds; r++)); do
    for side in $([ $((r % 2)) -eq 0 ] && echo "pk info" || echo "info pk"); do
      rm -rf "$work/unzip/d"
      mkdir "$work/unzip/d"
      t=${EPOCHREALTIME/./}
      if [ "$side" = pk ]; then
        (cd "$work/unzip" && "$bin/pkunzip" -o MANY.ZIP d >/dev/null)
        a+=($((${EPOCHREALTIME/./} - t)))
      else
        unzip -qq -o "$work/unzip/MANY.ZIP" -d "$work/unzip/d"
        b+=($((${EPOCHREALTIME/./} - t)))
      fi
    done
  done
  pk=$(median "${a[@]}") info=$(median "${b[@]}")
  echo "pkunzip of $unzip_members members: $(seconds "$pk") s   unzip: $(seconds "$info") s   ratio $(ratio "$pk" "$info")"
fi
echo "worst ratio $worst"
