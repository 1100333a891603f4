#!/usr/bin/env bash
# Checks the Debian package as a distribution and a newcomer would take it: the programs
# built with the distribution's hardening flags (scripts/build_hardened.sh, into
# PACKAGE_BUILD_DIR, default build-deb/), `cpack -G DEB` there, lintian with no error or
# warning, `apt-get install` of the .deb; then /usr/bin must hold only the three programs
# a user runs by name, and the installed tabimprt converts the sample archive in an
# otherwise empty directory with `env -i PATH=/usr/bin:/bin`, and Info-ZIP unzip tests the
# import archive. The package is removed again at the end, also when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${PACKAGE_BUILD_DIR:-build-deb}
package=chorix-tools
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)

fail() { echo "check_deb: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "installs a package: run it as root"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  fail "$package is installed already; remove it first"
fi

BUILD_DIR=$build_dir bash scripts/build_hardened.sh
(cd "$build_dir" && cpack -G DEB) >"$build_dir/cpack.log" 2>&1 || { cat "$build_dir/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$build_dir" -maxdepth 1 -name "${package}_*.deb" -newer "$build_dir/CPackConfig.cmake" | sed -n 1p)
[ -n "$deb" ] || fail "cpack made no $package package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb: Depends: $depends"
# libzip is linked static when scripts/static_libzip.sh could build it, else shared.
libzip_licence=.deps/libzip/LICENSE
if file "$build_dir/bin/pkunzip" | grep -q 'statically linked'; then
  ! grep -q 'libzip' <<<"$depends" || fail "the package depends on libzip, which its programs hold"
else
  grep -q 'libzip' <<<"$depends" || fail "the package does not depend on libzip"
  libzip_licence=""
fi

# Every tag lintian shows, the pedantic and informational ones too; errors and warnings fail.
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$build_dir/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$build_dir/lintian.log" || true
[ "$lintian_status" -eq 0 ] && ! grep -qE '^[EW]: ' "$build_dir/lintian.log" ||
  fail "lintian found errors or warnings (status $lintian_status)"
# The copyright file in the machine-readable format (python3-debian's strict reader), its
# licence the text of LICENSE, and libzip's, when the programs hold it, in a paragraph of
# its own.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/$package/copyright >"$build_dir/copyright.check"
/usr/bin/python3 - "$build_dir/copyright.check" LICENSE $libzip_licence <<'EOF' || fail "the copyright file is not the licence in the machine-readable format"
import sys
from debian import copyright
with open(sys.argv[1]) as f:
    parsed = copyright.Copyright(f, strict=True)
files = list(parsed.all_files_paragraphs())
def text(licence, first_words):
    return " ".join(licence[licence.index(first_words):].split())
licence = open(sys.argv[2]).read()
assert [p.files for p in files] == [("*",)] and files[0].license.synopsis == "Expat", files
assert " ".join(files[0].license.text.split()) == text(licence, "Permission is hereby granted"), "the licence text differs from LICENSE"
assert files[0].copyright in licence, files[0].copyright
others = list(parsed.all_license_paragraphs())
if len(sys.argv) > 3:
    libzip = open(sys.argv[3]).read()
    assert [p.license.synopsis for p in others] == ["BSD-3-Clause"], others
    assert " ".join(others[0].license.text.split()) == text(libzip, "Redistribution and use"), "libzip's licence text differs"
    assert libzip.splitlines()[0] in others[0].comment, others[0].comment
else:
    assert others == [], others
EOF
version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/$package/changelog.gz | gzip -dc |
  dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's last entry is $changelog_version, the package $version"

work=$(mktemp -d)
cleanup() {
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP  # through the EXIT trap
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$(realpath "$deb")" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }

in_bin=$(dpkg -L "$package" | sed -n 's|^/usr/bin/||p' | sort | tr '\n' ' ')
[ "$in_bin" = "chorix-upgrade chorixdb tabimprt " ] || fail "/usr/bin holds $in_bin"
for program in tabimprt chorix-upgrade chorixdb; do
  [ "$(env -i PATH=/usr/bin:/bin sh -c "command -v $program")" = "/usr/bin/$program" ] || fail "$program is not on PATH"
  [ -f "/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
for helper in doscmd pkunzip pkzip; do
  [ -x "/usr/libexec/$package/$helper" ] || fail "/usr/libexec/$package/$helper is missing"
done

mkdir "$work/archives"
"$build_dir/bin/make_sample_olga" "$work/archives/SAMPLE.ZIP" >/dev/null
status=0
(cd "$work/archives" && env -i PATH=/usr/bin:/bin tabimprt sample </dev/null >"$work/out.txt" 2>"$work/err.txt") ||
  status=$?
[ "$status" -eq 0 ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "tabimprt ended with $status"; }
[ ! -s "$work/out.txt" ] && [ ! -s "$work/err.txt" ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "tabimprt was not silent"; }
unzip -tq "$work/archives/c_SAMPLE.zip" || fail "unzip -t failed on the import archive"
echo "check_deb: $deb passes lintian, installs only tabimprt, chorix-upgrade and chorixdb on PATH, converts the sample archive with env -i PATH=/usr/bin:/bin, and is removed again"
