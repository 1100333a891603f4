#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz for SECONDS each (default 60): every target,
# or the ones named, FUZZ_JOBS of them at a time (default: half the cores, since the
# machine is shared). Builds them first (clang, into build-fuzz/).
# Exits non-zero when any target reports a finding (a crash, a broken property, a
# sanitizer report, a leak, a hang, too much memory); the input that caused it is kept
# in build-fuzz/findings/<target>/. New corpus units of a run are kept in
# build-fuzz/corpus/<target>/ and are read again by the next run, beside the seeds of
# tests/fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh                 every target for 60 s
#   scripts/fuzz.sh 600 lzw_decode  one target for ten minutes
#   FUZZ_JOBS=2 scripts/fuzz.sh 30  every target, two at a time
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")

build_dir=build-fuzz
BUILD_DIR=$build_dir CC=clang CXX=clang++ \
  bash scripts/setup.sh fuzz_targets -DCHORIX_FUZZ=ON -DCHORIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Every target the build made (tests/fuzz/CMakeLists.txt names them).
all_targets=()
for binary in "$build_dir"/fuzz/*_fuzz; do
  name=${binary##*/}
  all_targets+=("${name%_fuzz}")
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# The longest input each target takes: texts and payloads up to the coder's 64000
# bytes, a few buffers' worth for the text reader, a listing of some dozens of lines.
max_len() {
  case "$1" in
    lzw_coder) echo 64000 ;;
    lzw_decode) echo 16384 ;;
    chorixdb) echo 16384 ;;
    song_formats) echo 4096 ;;
    dos_text) echo 16384 ;;
    tablature_listing) echo 4096 ;;
    *) echo 1024 ;;
  esac
}

jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
run_dir=$PWD/$build_dir/run
rm -rf "$run_dir"
mkdir -p "$run_dir"
for t in "${targets[@]}"; do
  if [ ! -x "$build_dir/fuzz/${t}_fuzz" ]; then
    echo "no fuzz target $t (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

# Runs target $1 and leaves its exit status in run/<target>.status.
run_target() {
  local t=$1 status=0
  local corpus=$build_dir/corpus/$t findings=$build_dir/findings/$t seeds=()
  mkdir -p "$corpus" "$findings" "$run_dir/tmp-$t"
  [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  # A private TMPDIR: a target's scratch files never meet another's, and go with it.
  TMPDIR=$run_dir/tmp-$t nice -n "${FUZZ_NICE:-0}" "$build_dir/fuzz/${t}_fuzz" -max_total_time="$seconds" \
    -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$run_dir/$t.log" 2>&1 || status=$?
  echo "$status" >"$run_dir/$t.status"
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  status=$(cat "$run_dir/$t.status")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$run_dir/$t.log" | tail -n 1 || true)
  runs=$(grep -E 'stat::number_of_executed_units' "$run_dir/$t.log" | awk '{print $2}' || true)
  if [ "$status" -eq 0 ]; then
    printf '%-18s ok       %s runs  %s\n' "$t" "${runs:-?}" "${done_line#*DONE}"
  else
    failed=1
    printf '%-18s FINDING  (exit %d) log: %s\n' "$t" "$status" "$run_dir/$t.log"
    grep -E 'ERROR|fuzz property broken|SUMMARY|Test unit written' "$run_dir/$t.log" | sed -n '1,8s/^/    /p'
  fi
done
exit "$failed"
