#!/usr/bin/env bash
# Builds a static libzip for pkunzip and pkzip into .deps/libzip/ (include/, lib/libzip.a,
# LICENSE, SOURCE): Debian's own source package of the installed libzip-dev, with the
# distribution's hardening flags, without crypto, bzip2 and lzma (the archives hold
# stored and deflated members only), so that the archivers can be linked fully static
# and start without the dynamic loader's work for libzip, libcrypto, libbz2 and libz.
# Kept until libzip-dev's source version changes. The source comes through apt-get with
# a deb-src line of the running suite in a private apt state (the system's sources stay
# as they are); when it cannot be had, one line says so and the build links the shared
# libzip. Needs cmake, gcc, dpkg-dev and libzip-dev (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
dest=$PWD/.deps/libzip
source_id=$(dpkg-query -W -f='${source:Package} ${source:Version}' libzip-dev)
[ -f "$dest/lib/libzip.a" ] && [ "$(cat "$dest/SOURCE" 2>/dev/null)" = "$source_id" ] && exit 0

mkdir -p .deps
log=$PWD/.deps/libzip.log
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fallback() {
  echo "static libzip: $1; pkunzip and pkzip link the shared libzip (see $log)" >&2
  exit 0
}

. /etc/os-release
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME:?} main" >"$work/sources.list"
apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
     -o APT::Sandbox::User=root)
read -r package version <<<"$source_id"
(cd "$work" && "${apt[@]}" update && "${apt[@]}" source --download-only "$package=$version") >"$log" 2>&1 ||
  fallback "the source of $package $version could not be fetched"
dpkg-source -x "$work/${package}_${version#*:}.dsc" "$work/src" >>"$log" 2>&1 ||
  fallback "the source of $package $version could not be unpacked"

echo "Building a static $package $version without crypto ..."
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
off=()
for feature in COMMONCRYPTO GNUTLS MBEDTLS OPENSSL WINDOWS_CRYPTO BZIP2 LZMA ZSTD; do off+=("-DENABLE_$feature=OFF"); done
for part in TOOLS REGRESS EXAMPLES DOC; do off+=("-DBUILD_$part=OFF"); done
{ cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON "${off[@]}" \
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_INSTALL_PREFIX="$work/install" -DCMAKE_INSTALL_LIBDIR=lib &&
  cmake --build "$work/build" -j "${JOBS:-$(nproc)}" && cmake --install "$work/build"; } >>"$log" 2>&1 ||
  fallback "$package $version did not build"
rm -rf "$dest"
mkdir -p "$dest/lib"
cp -r "$work/install/include" "$dest/"
cp "$work/install/lib/libzip.a" "$dest/lib/"
cp "$work/src/LICENSE" "$dest/LICENSE"
echo "$source_id" >"$dest/SOURCE"
