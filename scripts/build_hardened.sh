#!/usr/bin/env bash
# Builds the programs as the Debian package ships them: the release build with the
# distribution's hardening flags (dpkg-buildflags with every hardening feature: fortified
# functions, stack protector, relro and bind-now), into BUILD_DIR (default build-deb/),
# without the tests and benchmarks. scripts/check_deb.sh packages this build;
# bench/bench_hardening.sh times its programs' start against the plain build's.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build-deb}
command -v dpkg-buildflags >/dev/null ||
  { echo "build_hardened: dpkg-buildflags is missing (dpkg-dev; scripts/setup.sh installs it)" >&2; exit 1; }
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { dpkg-buildflags --get "$1"; }
# CMake has no CPPFLAGS of its own: the preprocessor's flags go with the compiler's.
bash scripts/setup.sh all "-DCMAKE_CXX_FLAGS=$(flag CPPFLAGS) $(flag CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flag LDFLAGS)"
