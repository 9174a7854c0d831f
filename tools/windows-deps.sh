#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows build's dependencies from their Debian source packages, once, into
# build/windows/deps/prefix: GoogleTest, libarchive and curl (both static, over Debian's MinGW zlib),
# and ISA-L (static; its inflate and CRC-32, the archive service's own reader).
# The sources come through a private apt configuration (a deb-src entry of its own and its own
# package lists), so that the machine's own sources and lists stay as they are.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS=$ROOT/build/windows/deps
PREFIX=$DEPS/prefix
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The suite the machine itself runs, so that the sources match its binary packages.
SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

# Each dependency is built once and marked done on its own, with the options it was built with.
# The shortcut below holds while the prefix was completed by this very script: a dependency added
# or built with other options since is built then, into a tree that already holds the others.
DEPENDENCIES="googletest libarchive curl isal"
COMPLETE="$DEPENDENCIES $(sha256sum "$0" | cut -c1-16)"
[ "$(cat "$PREFIX/.complete" 2>/dev/null)" = "$COMPLETE" ] && exit 0

start=$(date +%s)
mkdir -p "$DEPS/apt/lists/partial" "$DEPS/apt/sources.list.d" "$DEPS/src" "$PREFIX"
echo "deb-src http://deb.debian.org/debian $SUITE main" >"$DEPS/apt/sources.list"
APT=(-o "Dir::Etc::SourceList=$DEPS/apt/sources.list"
     -o "Dir::Etc::SourceParts=$DEPS/apt/sources.list.d"
     -o "Dir::State::Lists=$DEPS/apt/lists"
     -o "APT::Sandbox::User=root")
apt-get "${APT[@]}" update -qq

fetch() {  # fetch PACKAGE: unpacks the source package (Debian's patches applied) and names its folder
  local dir
  dir=$(find "$DEPS/src" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$DEPS/src" && apt-get "${APT[@]}" source -qq "$1" >/dev/null)
    dir=$(find "$DEPS/src" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  fi
  echo "$dir"
}

build() {  # build NAME SOURCE CMAKE-OPTIONS...
  local name=$1 source=$2 began
  shift 2
  # The mark holds the options it was built with, so that a change of them builds it again.
  if [ -f "$DEPS/build/$name.done" ] && [ "$(cat "$DEPS/build/$name.done")" = "$*" ]; then
    return 0
  fi
  began=$(date +%s)
  # From a clean folder: a cache left by other options, or by a copy of the tree, is not reused.
  rm -rf "$DEPS/build/$name"
  cmake -S "$source" -B "$DEPS/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" >/dev/null
  cmake --build "$DEPS/build/$name" -j "$JOBS" >/dev/null
  cmake --install "$DEPS/build/$name" >/dev/null
  echo "$*" >"$DEPS/build/$name.done"
  echo "$name built in $(( $(date +%s) - began )) s on $JOBS cores"
}


build googletest "$(fetch googletest)" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON

# Only the ZIP reader is used: every other format, filter, crypto and tool is left out. The
# formats' code is in the static library but the linker keeps only what the reader needs.
build libarchive "$(fetch libarchive)" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
  -DENABLE_ZLIB=ON -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
  -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
  -DENABLE_XATTR=OFF -DENABLE_WERROR=OFF -DENABLE_INSTALL=ON

# curl with Windows' own TLS (Schannel, so certificates come from the system's store), for HTTP and
# HTTPS only: no other protocol, no optional library beyond zlib, no program, no tests. Its wide
# system calls, so that a CA file's UTF-8 name reaches CreateFileW whole. Static, so that the
# plug-in carries its own copy: a libcurl DLL of another version already loaded into the
# process under the same name would otherwise be reused by the loader in its place.
build curl "$(fetch curl)" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
  -DENABLE_UNICODE=ON \
  -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_WOLFSSL=OFF \
  -DCURL_USE_NSS=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_LIBRTMP=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DCURL_ZLIB=ON -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
  -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none

# ISA-L through its own makefile for MinGW (its assembly by nasm), only the inflate and CRC-32
# units: a static libisal.a and the headers as Debian installs them (<isa-l/igzip_lib.h>). Built
# in a copy of the source, which stays as unpacked.
build_isal() {  # build_isal SOURCE
  local source=$1 options="arch=mingw host_cpu=x86_64 units=crc igzip AS=nasm have_threads=y"
  local began
  if [ -f "$DEPS/build/isal.done" ] && [ "$(cat "$DEPS/build/isal.done")" = "$options" ]; then
    return 0
  fi
  began=$(date +%s)
  rm -rf "$DEPS/build/isal"
  mkdir -p "$DEPS/build"
  cp -a "$source" "$DEPS/build/isal"
  # have_threads: set, so that the makefile does not probe for threads (only its programs use
  # them) with a shell line that dash misreads.
  make -C "$DEPS/build/isal" -f Makefile.unx -j "$JOBS" arch=mingw host_cpu=x86_64 \
       units="crc igzip" AS=nasm have_threads=y lib >/dev/null
  install -d "$PREFIX/lib" "$PREFIX/include/isa-l"
  install -m644 "$DEPS/build/isal/bin/isa-l.a" "$PREFIX/lib/libisal.a"
  install -m644 "$DEPS/build/isal/include/"*.h "$PREFIX/include/isa-l/"
  echo "$options" >"$DEPS/build/isal.done"
  echo "isal built in $(( $(date +%s) - began )) s on $JOBS cores"
}
build_isal "$(fetch libisal)"

echo "$COMPLETE" >"$PREFIX/.complete"
echo "Windows dependencies built in $(( $(date +%s) - start )) s on $JOBS cores"
