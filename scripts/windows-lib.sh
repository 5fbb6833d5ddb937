# Functions shared by windows-check.sh and windows-qt.sh: the cache folder,
# Debian source packages, and the Windows builds of libcurl and GoogleTest.
# Sourced, not run.

win_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
win_toolchain=$win_root/cmake/mingw-w64-x86_64.cmake
win_jobs=2

win_say() {
  printf 'windows: %s\n' "$*"
}

# The folder that keeps Windows builds between runs: /var/cache/vantorel when
# it can be written (CI runs as root), otherwise the user's cache folder.
win_cache_root() {
  local system=/var/cache/vantorel
  if mkdir -p "$system" 2>/dev/null && [[ -w $system ]]; then
    echo "$system"
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/vantorel"
  fi
}

# apt-get source needs a deb-src entry for the archive the binary packages
# come from. Adds one for each Debian suite in use, only when none is there.
win_ensure_deb_src() {
  if [[ -n $(apt-get indextargets 'Created-By: Sources' 2>/dev/null) ]]; then
    return
  fi
  if [[ $(id -u) -ne 0 ]]; then
    win_say "apt-get source needs a deb-src entry; run this script as root once to add it" >&2
    return 1
  fi
  local file=/etc/apt/sources.list.d/vantorel-deb-src.sources uri suite
  : >"$file"
  while read -r uri suite; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
      "$uri" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg >>"$file"
  done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
           grep -E '/debian(-security)?/ ' | sort -u)
  if [[ ! -s $file ]]; then
    rm -f "$file"
    win_say "found no Debian archive in the apt sources to take source packages from" >&2
    return 1
  fi
  win_say "no deb-src entry was configured; added $file"
  apt-get update -qq
}

# Debian version (epoch dropped) of the source package that apt-get source
# would fetch; PACKAGE may carry =VERSION.
win_source_version() {
  local uri
  uri=$(apt-get source --print-uris "$1" 2>/dev/null | grep -o "[^/']*\.dsc'" | head -n1)
  if [[ -z $uri ]]; then
    win_say "apt-get source knows no package $1" >&2
    return 1
  fi
  uri=${uri%.dsc\'}
  uri=${uri//%2b/+}
  echo "${uri#*_}"
}

# Upstream part of a Debian version: 7.88.1-10+deb12u15 -> 7.88.1.
win_upstream() {
  local v=${1#*:}
  v=${v%-*}
  echo "${v%+*}"
}

# Unpacks the Debian source package PACKAGE (may carry =VERSION) into DIR,
# patches applied, and prints the source tree's path.
win_fetch_source() {
  local package=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  # apt warns when its own user cannot write DIR; that is no fault here.
  (cd "$dir" && apt-get source -qq "$package" >/dev/null \
     2> >(grep -v 'Download is performed unsandboxed' >&2)) || {
    win_say "apt-get source $package failed" >&2
    return 1
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

win_configure() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

win_build_install() {
  cmake --build "$1" -j "$win_jobs" >/dev/null
  cmake --install "$1" >/dev/null
}

# Static libcurl for Windows from Debian's source, into PREFIX: plain HTTP,
# cookies and proxies, nothing else (no TLS, no compression, no IDN). Its
# package file gives CURL::libcurl with CURL_STATICLIB and the Windows
# libraries, so find_package(CURL) works unchanged.
win_build_curl() {
  local prefix=$1 work=$2 src
  src=$(win_fetch_source curl "$work/src")
  win_configure -S "$src" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
    -DCURL_ENABLE_SSL=OFF -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_ALTSVC=ON \
    -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_CRYPTO_AUTH=ON \
    -DCURL_DISABLE_NTLM=ON -DENABLE_UNIX_SOCKETS=OFF
  win_build_install "$work/build"
}

# GoogleTest and GoogleMock for Windows from the sources libgtest-dev installs.
win_build_gtest() {
  local prefix=$1 work=$2
  win_configure -S /usr/src/googletest -B "$work/gtest" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  win_build_install "$work/gtest"
}

win_curl_version() {
  win_upstream "$(win_source_version curl)"
}

win_gtest_version() {
  win_upstream "$(dpkg-query -W -f '${Version}' libgtest-dev)"
}

# The engine's Windows sysroot (libcurl and GoogleTest), built once and kept
# in the cache folder; prints its path. A stamp written last marks it
# complete, so an interrupted build is found out and redone.
win_engine_sysroot() {
  local name prefix work
  name=win64-curl$(win_curl_version)-gtest$(win_gtest_version) || return 1
  prefix=$(win_cache_root)/$name
  if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    return
  fi
  win_say "building libcurl and GoogleTest for Windows into $prefix (a few minutes, once)" >&2
  rm -rf "$prefix"
  work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-win-engine.XXXXXX")
  win_build_curl "$prefix" "$work" >&2
  win_build_gtest "$prefix" "$work" >&2
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "$prefix"
}
