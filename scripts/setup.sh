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
# libdeflate-dev: pkzip's deflate, linked static; gcc and dpkg-dev: the static libzip
# built from Debian's source, scripts/static_libzip.sh).
packages=(cmake g++ gcc dpkg-dev pkg-config libzip-dev zlib1g-dev libdeflate-dev unzip)
if [ ${#targets[@]} -eq 0 ]; then
  # The tests, one kind of check a line:
  packages+=(
    libgtest-dev libbenchmark-dev  # GoogleTest, Google Benchmark
    zip python3                    # Info-ZIP zip and Python's zipfile, independent ZIP readers and writers
    groff-base mandoc              # the manual pages
    jq                             # chorixdb's JSON, read back
    dpkg-dev file                  # dpkg-shlibdeps, dpkg-buildflags and file, for the Debian package
    lintian python3-debian         # the package checked, its copyright file read strictly
    strace                         # a program stopped at a chosen file operation
    libxml2-utils chordii          # the song formats' own readers: xmllint, chordii
    time                           # /usr/bin/time: the benchmarks' peak memory of a run
  )
  # And Node for chordsheetjs: Debian's, unless a Node.js with its own npm is there already.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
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

# chordsheetjs, as tests/readers/package-lock.json pins it; installed again when the lock
# changes (node_modules keeps a copy of the lock it was installed from). Where the npm
# registry cannot be reached, the ChordPro reader check alone is skipped (and says so);
# CI must run it.
readers=tests/readers
if [ ${#targets[@]} -eq 0 ] && ! cmp -s "$readers/package-lock.json" "$readers/node_modules/.installed-lock.json"; then
  echo "Installing the npm packages of $readers ..."
  if ! (cd "$readers" && npm ci --no-audit --no-fund --loglevel=error >"../../$readers.npm.log" 2>&1 &&
        cp package-lock.json node_modules/.installed-lock.json); then
    grep -m 3 'npm ERR!' "$readers.npm.log" >&2 || true
    if [ -n "${CI:-}" ]; then echo "chordsheetjs could not be installed from the npm registry" >&2; exit 1; fi
    echo "chordsheetjs could not be installed from the npm registry: the ChordPro reader check will be skipped" >&2
  fi
fi

bash scripts/static_libzip.sh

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
