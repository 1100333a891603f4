# Shared by the timing scripts: sourced, not run.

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
