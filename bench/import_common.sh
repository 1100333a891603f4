# What the import benchmarks share (sourced, from the top of the source tree).

# require PACKAGE:PROGRAM...: installs each package whose program is missing (as root),
# or names the command to run and exits.
require() {
  local missing="" need
  for need in "$@"; do
    command -v "${need#*:}" >/dev/null || missing+=" ${need%%:*}"
  done
  [ -z "$missing" ] && return
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  else
    echo "Missing programs; install them with:  sudo apt-get install -y$missing" >&2
    exit 1
  fi
}

# build_import_programs BUILD_DIR LOG: tabimprt, the archivers and the archive generator,
# Release; the build's output goes to LOG and is shown when it fails.
build_import_programs() {
  if ! { cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DCHORIX_BENCH=OFF &&
         cmake --build "$1" -j "$(nproc)" --target tabimprt doscmd pkunzip pkzip make_sample_olga; } >"$2" 2>&1; then
    cat "$2" >&2
    exit 1
  fi
}
