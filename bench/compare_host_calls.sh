#!/usr/bin/env bash
# The host calls through their table (platform/host_calls.h) against the same calls by
# name: bench/host_calls_cost, pinned to one core (CORE, default the idlest at the
# start), ROUNDS (9) rounds of CALLS (300000) pwrites of a song record each, the two
# in turn. Prints both best times a call and last `ratio R` (table / by name).
#
# BUILD_DIR (default: build) is the Release build; the program is built there
# (BENCH_JOBS parallel jobs, default every core).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/bench_lib.sh"
build="${BUILD_DIR:-$root/build}"
core=${CORE:-$(idle_core)}

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { { [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } &&
       cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target host_calls_cost; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
echo "core $core"
taskset -c "$core" "$build/bin/host_calls_cost" "${ROUNDS:-9}" "${CALLS:-300000}"
