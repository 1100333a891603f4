# Shared by the timing scripts: sourced, not run.

# need_command COMMAND PACKAGE: the package installed with apt when COMMAND is missing
# (as root), else the command to run.
need_command() {
  if command -v "$1" >/dev/null 2>&1; then return; fi
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y "$2" >/dev/null || { apt-get update >/dev/null && apt-get install -y "$2" >/dev/null; }
  else
    echo "$1 is missing; install it with: sudo apt-get install -y $2" >&2
    exit 1
  fi
}

# Each CPU's number and its busy time so far (every column but idle and I/O wait).
cpu_busy() { awk '/^cpu[0-9]/ { busy = 0; for (i = 2; i <= NF; i++) if (i != 5 && i != 6) busy += $i; print substr($1, 4), busy }' /proc/stat; }

# The number of the CPU that was idlest over half a second, for pinning a benchmark on
# a shared machine where other runs may hold some cores busy.
idle_core() {
  local first second
  first=$(cpu_busy)
  sleep 0.5
  second=$(cpu_busy)
  join <(sort -k1,1 <<<"$first") <(sort -k1,1 <<<"$second") | sort -k1,1n |
    awk '{ d = $3 - $2; if (best == "" || d < least) { best = $1; least = d } } END { print best }'
}

# song_text BENCH WORK [TEXTFILE]: the path of TEXTFILE, or of 20 MiB of song text that
# BENCH (bench_compressor) writes into the directory WORK.
song_text() {
  if [ $# -ge 3 ]; then
    echo "$3"
    return
  fi
  "$1" --write-text="$2/songs.txt" --bytes=$((20 << 20))
  echo "$2/songs.txt"
}

# /usr/bin/time, installed with apt when missing (as root), else the command to run.
need_time() {
  if [ -x /usr/bin/time ]; then return; fi
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
  else
    echo "Missing /usr/bin/time; install it with:  sudo apt-get install -y time" >&2
    exit 1
  fi
}

# bench_setup TARGET...: /usr/bin/time, the settings (BUILD_DIR, default build-bench/;
# SONGS, default 2000; TEXT_BYTES, default 3000), a temporary directory $work removed at
# exit, and TARGET... built for Release in $build_dir ($bin holds them). BENCH_JOBS sets
# the build's parallel jobs (default: every core).
bench_setup() {
  need_time
  build_dir=${BUILD_DIR:-build-bench}
  songs=${SONGS:-2000}
  text_bytes=${TEXT_BYTES:-3000}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if ! { cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCHORIX_BENCH=OFF &&
         cmake --build "$build_dir" -j "${BENCH_JOBS:-$(nproc)}" --target "$@"; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
  fi
  bin=$PWD/$build_dir/bin
}
