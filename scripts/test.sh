#!/usr/bin/env bash
# Sets up (packages, build) and runs every test. With --sanitize the build goes to
# build-asan/ with AddressSanitizer and UBSan, unoptimised: the tests are short, and an
# optimised instrumented build would take most of the run's time to compile.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-asan
  bash scripts/setup.sh -DCHORIX_SANITIZE=ON -DCHORIX_BENCH=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O0
else
  export BUILD_DIR=build
  bash scripts/setup.sh
fi
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
