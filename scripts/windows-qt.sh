#!/usr/bin/env bash
# Builds the Windows sysroot for the whole program, once, into the cache
# folder (/var/cache/vantorel when writable): static libcurl, GoogleTest and
# Qt qtbase from Debian's source package of the host Qt's version, shared,
# with Core, Gui, Widgets, Network (local sockets; no TLS) and Test, the
# windows and offscreen platform plugins, the Windows Vista style and the
# .ico image plugin.
#
# About an hour on 2 cores, run at the lowest CPU and disk priority. Does
# nothing when the cache is complete; a stamp written last marks it so, and
# a cache without it (an interrupted build) is built again, going on from
# the build folder the interrupted run left.
set -euo pipefail
shopt -s inherit_errexit

if [[ ${1-} != --low-priority ]]; then
  idle_io=()
  if ionice -c3 true 2>/dev/null; then
    idle_io=(ionice -c3)
  fi
  exec nice -n 19 "${idle_io[@]}" bash "$0" --low-priority
fi

source "$(dirname "${BASH_SOURCE[0]}")/windows-lib.sh"

win_ensure_deb_src

qt_debian_version=$(dpkg-query -W -f '${Version}' qt6-base-dev)
qt_version=$(win_upstream "$qt_debian_version")
curl_version=$(win_curl_version)
cache=$(win_cache_root)
prefix=$cache/win64-qt$qt_version-curl$curl_version
stamp=$prefix/.complete

mkdir -p "$cache"
exec 8>"$cache/.qt.lock"
if ! flock -n 8; then
  win_say "another build of the Windows Qt sysroot is running; nothing to do"
  exit 0
fi

if [[ -f $stamp ]]; then
  win_say "the Windows Qt sysroot is complete: $prefix"
  exit 0
fi
work=$prefix.work
if [[ -e $prefix ]]; then
  win_say "$prefix has no completion stamp (an interrupted build); building it again, going on from what $work holds"
  rm -rf "$prefix"
fi

started=$SECONDS
# The engine's part is shared with windows-check.sh, which may be building it.
exec 9>"$cache/.lock"
flock 9
engine=$(win_engine_sysroot)
flock -u 9
mkdir -p "$prefix"
cp -a "$engine/." "$prefix/"
rm -f "$stamp"

# The build folder outlives an interrupted run; ninja redoes only what that
# run had not finished (an output whose command never completed is not in
# its log, and counts as not built).
# Configuring starts only once the source is unpacked whole.
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' 2>/dev/null | head -n1)
if [[ -z $src || ! -f $work/build/CMakeCache.txt ]]; then
  win_say "fetching qt6-base $qt_debian_version (the host Qt's version)"
  rm -rf "$work"
  src=$(win_fetch_source "qt6-base=$qt_debian_version" "$work/src")
fi

# Features left out: what the program does not use, and what mingw-w64
# cannot build (tablet events need wintab.h, which it lacks and Debian's
# source drops). Freetype, bundled, is there only for the offscreen platform
# plugin, which lets the window tests run without a display.
#
# Two of Qt 6.4.2's feature combinations do not build in the windows
# platform plugin; configure choices avoid both, so the source stays as
# Debian ships it:
#   - OpenGL is switched off with INPUT_opengl=no rather than FEATURE_opengl,
#     which alone leaves "dynamicgl" on and QOpenGLStaticContext in use;
#   - DirectWrite 3 is off, since without Direct2D QtGui does not build the
#     DirectWrite font database that the plugin would otherwise refer to.
# And with TLS off, the Schannel TLS plugin is still built, and fails; it
# is switched off by name.
win_say "configuring Qt for Windows"
cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" -DCMAKE_BUILD_TYPE=Release \
  -S "$src" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DINPUT_opengl=no -DFEATURE_directwrite3=OFF \
  -DFEATURE_direct2d=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=ON -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_fontconfig=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_jpeg=OFF -DFEATURE_ico=ON -DFEATURE_style_windowsvista=ON \
  -DFEATURE_testlib=ON

win_say "building Qt for Windows (about an hour)"
cmake --build "$work/build" -j "$win_jobs"
cmake --install "$work/build" >/dev/null

for needed in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Network.dll bin/Qt6Test.dll \
              plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
              plugins/styles/qwindowsvistastyle.dll plugins/imageformats/qico.dll \
              lib/cmake/CURL/CURLConfig.cmake lib/cmake/GTest/GTestConfig.cmake; do
  if [[ ! -f $prefix/$needed ]]; then
    win_say "the Qt build finished without $needed" >&2
    exit 1
  fi
done

rm -rf "$work"
touch "$stamp"
win_say "the Windows Qt sysroot is complete: $prefix ($(((SECONDS - started) / 60)) min)"
