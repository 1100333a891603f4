#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and
# builds into BUILD_DIR (default build/).
#
#   scripts/setup.sh [TARGET...] [-DCMAKE_OPTION...]
#
# Without targets everything is built, tests and benchmarks included, and the packages
# for building and running the tests (and the Debian package check) are installed too.
# With targets only those are built, configured without the tests and benchmarks, and
# only the packages that the programs themselves need are installed. Arguments that
# begin with "-" go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
cmake_args=()
for arg in "$@"; do
  case $arg in
    -*) cmake_args+=("$arg") ;;
    *) targets+=("$arg") ;;
  esac
done

# What building and running the programs needs (unzip: the demo shows the result;
# libdeflate-dev: pkzip's deflate, linked static).
packages=(cmake g++ pkg-config libzip-dev zlib1g-dev libdeflate-dev unzip)
if [ ${#targets[@]} -eq 0 ]; then
  # The tests: GoogleTest, Google Benchmark, Info-ZIP zip and Python's zipfile as
  # independent ZIP readers and writers, groff to check the manual pages, and
  # dpkg-shlibdeps (dpkg-dev) and file for the Debian package's dependencies.
  packages+=(libgtest-dev libbenchmark-dev zip python3 groff-base dpkg-dev file)
  # Stated each time: a build directory configured for targets alone keeps its cache.
  cmake_args=(-DCHORIX_TESTS=ON -DCHORIX_BENCH=ON "${cmake_args[@]}")
else
  cmake_args=(-DCHORIX_TESTS=OFF -DCHORIX_BENCH=OFF "${cmake_args[@]}")
fi

# The fuzz build (-DCHORIX_FUZZ=ON) needs clang and its libFuzzer runtime.
if [[ " ${cmake_args[*]} " == *" -DCHORIX_FUZZ=ON "* ]]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]} ..."
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

build_dir=${BUILD_DIR:-build}
echo "Building in $build_dir/ ..."
log="$build_dir.log"
build=(cmake --build "$build_dir" -j "${JOBS:-$(nproc)}")
[ ${#targets[@]} -eq 0 ] || build+=(--target "${targets[@]}")
if ! { cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}" && "${build[@]}"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "The build failed; its whole output is in $log" >&2
  exit 1
fi
grep -i 'warning:' "$log" >&2 || true
