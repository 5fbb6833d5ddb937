#!/usr/bin/env bash
# Builds Vantorel for 64-bit Windows with mingw-w64 and runs its tests under
# wine64 (build-windows/).
#
# libcurl and GoogleTest for Windows are built from Debian's sources once and
# kept in the cache folder (/var/cache/vantorel when writable); a fresh
# machine spends a few minutes on them. With those alone, the engine, the
# site rules and the engine tests are built and run.
#
# The window needs Qt for Windows, which scripts/windows-qt.sh builds once
# into the same cache (about an hour); this check never starts that build.
# When it is there, the check builds the whole program and its window tests,
# runs them all under wine with Qt's offscreen platform, makes the zip
# (cpack -G ZIP) and proves it with scripts/windows-zip-check.sh.
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/windows-lib.sh

build=$PWD/build-windows
prefix=$build/wine-prefix

bash scripts/setup.sh
win_ensure_deb_src

cache=$(win_cache_root)
mkdir -p "$cache"
# One build of the cache at a time, whichever script asks for it.
exec 9>"$cache/.lock"
flock 9
sysroot=$(win_engine_sysroot)
flock -u 9

qt_sysroot=$cache/win64-qt$(win_upstream "$(dpkg-query -W -f '${Version}' qt6-base-dev)")-curl$(win_curl_version)
window=no
if [[ -f $qt_sysroot/.complete ]]; then
  window=yes
  win_say "the whole program for Windows, with Qt for Windows from $qt_sysroot"
elif [[ -e $qt_sysroot ]]; then
  win_say "window layer for Windows skipped: $qt_sysroot is incomplete (an interrupted or running build); 'bash scripts/windows-qt.sh' finishes it (low priority)"
else
  win_say "window layer for Windows skipped: no Qt for Windows in $qt_sysroot; build it once with 'bash scripts/windows-qt.sh' (about an hour, low priority)"
fi

# The DLLs from the compiler (C++ runtime, threads) and Qt's are found
# through WINEPATH, as Windows would find them beside the executable.
dll_path=
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  dir=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")
  dll_path+="Z:${dir//\//\\};"
done
if [[ $window == yes ]]; then
  dll_path+="Z:${qt_sysroot//\//\\}\\bin;"
fi

# Runs one Windows program in the build's own wine prefix, quietly. The
# environment's proxy variables are dropped: WinINet under wine reads them,
# and the tests set the proxy through the registry.
#
# Now and then wine fails to start a program at all: it ends at once with an
# error status and not a byte of output. Every test prints before it can
# fail, so such a run is started once more, and the log says so. Standard
# output goes on through as it comes, so a test that hangs still shows how
# far it got; wine's own error output is passed on when the program ends.
mkdir -p "$build/wine-run.tmp"
cat >"$build/wine-run" <<EOF
#!/bin/bash
export WINEPREFIX='$prefix'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPATH='$dll_path'
# Qt's offscreen platform draws text with FreeType from this folder.
export QT_QPA_FONTDIR='Z:\\usr\\share\\fonts\\truetype\\dejavu'
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY no_proxy NO_PROXY
out=\$(mktemp -p '$build/wine-run.tmp') err=\$(mktemp -p '$build/wine-run.tmp')
trap 'rm -f "\$out" "\$err"' EXIT
run() {
  wine "\$@" 2>"\$err" | tee "\$out"
  return \${PIPESTATUS[0]}
}
status=0
run "\$@" || status=\$?
if [ \$status -ne 0 ] && [ ! -s "\$out" ] && [ ! -s "\$err" ]; then
  echo "wine-run: wine ended \$1 with status \$status before it printed anything; starting it once more" >&2
  status=0
  run "\$@" || status=\$?
fi
cat "\$err" >&2
exit \$status
EOF
chmod +x "$build/wine-run"

# One wine server kept running for the whole check saves starting one per
# test; a server left in this prefix by an earlier run goes first.
stop_wineserver() {
  WINEPREFIX=$prefix wineserver --kill >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver --wait >/dev/null 2>&1 || true
}
stop_wineserver
if [[ ! -f $prefix/system.reg ]]; then
  win_say "making the wine prefix in $prefix"
  mkdir -p "$prefix"
fi
WINEPREFIX=$prefix wineserver --persistent
trap stop_wineserver EXIT
# The first program of a wine session starts wine's own services, which keep
# the output they inherit open for the session's life. Started here without
# any (not even wine-run's pipe), they leave each test's output to end with
# the test, which test discovery and ctest wait for.
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
  wine wineboot --init </dev/null >/dev/null 2>&1

# Qt's build tools (moc, rcc) are the host's, of the same version.
if [[ $window == yes ]]; then
  root=$qt_sysroot
  kind=(-DVANTOREL_ENGINE_ONLY=OFF -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
else
  root=$sysroot
  kind=(-DVANTOREL_ENGINE_ONLY=ON)
fi
# A cache made by another generator or for the other sysroot starts afresh.
if [[ -f $build/CMakeCache.txt ]] &&
   { ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt" ||
     ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$root" "$build/CMakeCache.txt"; }; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$root" "${kind[@]}" \
  -DBUILD_TESTING=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run"
cmake --build "$build" -j "$win_jobs"

# The WinInet tests set the system proxy in the prefix's registry, which
# every download reads; they run alone, after the others.
ctest_args=(--test-dir "$build" --output-on-failure --no-tests=error --timeout 600)
ctest "${ctest_args[@]}" -j2 -E WinInet
ctest "${ctest_args[@]}" -R WinInet

if [[ $window == yes ]]; then
  rm -f "$build"/vantorel-*-win64.zip
  (cd "$build" && cpack -G ZIP >/dev/null)
  zip=$(find "$build" -maxdepth 1 -name 'vantorel-*-win64.zip')
  win_say "made $zip ($(du -h "$zip" | cut -f1))"
  bash scripts/windows-zip-check.sh "$zip"
fi
