#!/usr/bin/env bash
# Checks the Debian package as a newcomer would use it: `cpack -G DEB` from the release
# build (BUILD_DIR, default build/, made by scripts/setup.sh), `apt-get install` of the
# .deb, then the installed tabimprt converts the sample archive in an otherwise empty
# directory with COMSPEC unset and only the system PATH, and Info-ZIP unzip tests the
# import archive. The package is removed again at the end, also when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
package=chorix-tools
system_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)

fail() { echo "check_deb: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "installs a package: run it as root"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  fail "$package is installed already; remove it first"
fi

(cd "$build_dir" && cpack -G DEB) >"$build_dir/cpack.log" 2>&1 || { cat "$build_dir/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$build_dir" -maxdepth 1 -name "${package}_*.deb" -newer "$build_dir/CPackConfig.cmake" | sed -n 1p)
[ -n "$deb" ] || fail "cpack made no $package package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb: Depends: $depends"
grep -q 'libzip' <<<"$depends" || fail "the package does not depend on libzip"

work=$(mktemp -d)
cleanup() {
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP  # through the EXIT trap
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$(realpath "$deb")" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }

for program in tabimprt upgrade doscmd pkunzip pkzip chorixdb; do
  [ "$(PATH=$system_path command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not in /usr/bin"
  [ -f "/usr/share/man/man1/$program.1" ] || fail "no manual page for $program"
done

mkdir "$work/archives"
"$build_dir/bin/make_sample_olga" "$work/archives/SAMPLE.ZIP" >/dev/null
status=0
(cd "$work/archives" && env -i PATH="$system_path" tabimprt sample </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  status=$?
[ "$status" -eq 0 ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "tabimprt ended with $status"; }
[ ! -s "$work/out.txt" ] && [ ! -s "$work/err.txt" ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "tabimprt was not silent"; }
unzip -tq "$work/archives/c_SAMPLE.zip" || fail "unzip -t failed on the import archive"
echo "check_deb: $deb installs, converts the sample archive with only the system PATH, and is removed again"
