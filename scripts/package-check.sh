#!/usr/bin/env bash
# Checks Vantorel as people get it: builds the Debian package from a build
# folder, installs it the way a user does (apt-get install ./vantorel_….deb),
# validates what it installed, starts the installed program as an ordinary
# user, and runs the video-folder tests as that user from a program folder he
# cannot write and from one he owns. A saved video in the user's folder must
# survive installing, upgrading, reinstalling and purging. The package is
# purged at the end whatever happened.
#
#     bash scripts/package-check.sh [build folder, default build]
#
# Run as root on Debian 12 after the build folder is built with its tests
# (scripts/test.sh does that and then runs this).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=$(realpath "${1:-build}")
user=vantorel-user       # the ordinary user; made when missing
startup_seconds=4        # how long the installed program must stay up

# The end-to-end tests of the video folder, and which of them must pass (not
# skip) in each program folder; the other one skips itself there by design.
folder_tests='VideoFolderEndToEnd.*'
readonly_test=VideoFolderEndToEnd.SavesInTheUsersVideosBesideAReadOnlyProgram
writable_test=VideoFolderEndToEnd.SavesBesideAWritableProgram

heading() {
  printf '\n--> [%d s] %s\n' "$SECONDS" "$*"
}

fail() {
  echo "package-check: $*" >&2
  exit 1
}

[[ "$(id -u)" -eq 0 ]] || fail "run as root: it installs and purges the package"
[[ -x "$build/tests/window_tests" ]] || fail "$build/tests/window_tests is missing; build with tests first"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"
deb="$build/vantorel_${version}_$(dpkg --print-architecture).deb"

if dpkg-query -W -f='${Status}' vantorel 2>/dev/null | grep -q 'ok installed'; then
  fail "a vantorel package is installed already; remove it (apt-get purge vantorel) and run again"
fi

export DEBIAN_FRONTEND=noninteractive
apt_options=(-y -q -o DPkg::Lock::Timeout=300)
work=$(mktemp -d /tmp/vantorel-package.XXXXXX)
chmod 755 "$work"
program_pid=

cleanup() {
  local status=$?
  if [[ -n "$program_pid" ]] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if dpkg-query -W -f='${Status}' vantorel 2>/dev/null | grep -q 'installed'; then
    echo "package-check: purging vantorel"
    apt-get purge "${apt_options[@]}" vantorel >"$work/purge-at-exit.log" 2>&1 ||
      { cat "$work/purge-at-exit.log" >&2; status=1; }
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command quietly, showing its output only when it fails.
quiet() {
  local log="$work/quiet.log"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "failed: $*"
  fi
}

if ! id -u "$user" >/dev/null 2>&1; then
  heading "Making the ordinary user $user"
  useradd --user-group --no-create-home --home-dir /nonexistent \
          --shell /usr/sbin/nologin "$user"
fi

# A fresh home for the user: its own videos folder, named in user-dirs.dirs
# as the desktop does (Qt reads XDG_VIDEOS_DIR from there, not from the
# environment), a runtime folder, and a folder to start programs in.
make_home() {
  local home=$1
  install -d -o "$user" -g "$user" -m 755 "$home" "$home/.config" "$home/start"
  install -d -o "$user" -g "$user" -m 700 "$home/runtime"
  printf 'XDG_VIDEOS_DIR="$HOME/Clips"\n' >"$home/.config/user-dirs.dirs"
  chown "$user:" "$home/.config/user-dirs.dirs"
}

# Runs a command as the user with HOME and nothing else from this shell;
# it replaces this process, so its PID is the program's.
as_user() {
  local home=$1
  shift
  cd "$home/start"
  exec setpriv --reuid="$user" --regid="$user" --init-groups -- \
    env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
        LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen "$@"
}

# ---------------------------------------------------------------- package ---

heading "Building the package"
rm -f "$build"/vantorel_*.deb
(cd "$build" && quiet cpack -G DEB)
[[ -f "$deb" ]] || fail "cpack did not make $(basename "$deb")"
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' ||
  fail "the package does not depend on the Qt libraries it links"

heading "lintian"
lintian --info "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then
  fail "lintian reports errors"
fi
[[ -s "$work/lintian.log" ]] || echo "lintian: no tags"


# The same package as an older version, to upgrade from.
older="$work/vantorel_older.deb"
dpkg-deb -R "$deb" "$work/older"
sed -i "s/^Version: .*/Version: ${version}~older/" "$work/older/DEBIAN/control"
quiet dpkg-deb --root-owner-group --build "$work/older" "$older"

# A video the user saved earlier; nothing the package does may touch it.
saved_home="$work/saved-home"
make_home "$saved_home"
install -d -o "$user" -g "$user" "$saved_home/Clips" "$saved_home/Clips/My Videos"
head -c 65536 /dev/urandom >"$saved_home/Clips/My Videos/kept.flv"
chown "$user:" "$saved_home/Clips/My Videos/kept.flv"
(cd "$saved_home/Clips" && find . -printf '%p %s %m %u\n' | sort && sha256sum "My Videos/kept.flv") \
  >"$work/saved.before"

saved_video_unchanged() {
  (cd "$saved_home/Clips" && find . -printf '%p %s %m %u\n' | sort && sha256sum "My Videos/kept.flv") \
    >"$work/saved.now"
  diff -u "$work/saved.before" "$work/saved.now" || fail "the user's saved video changed $1"
}

heading "Installing, upgrading and reinstalling"
quiet apt-get install "${apt_options[@]}" "$older"
saved_video_unchanged "when the package was installed"
quiet apt-get install "${apt_options[@]}" "$deb"
[[ "$(dpkg-query -W -f='${Version}' vantorel)" == "$version" ]] || fail "the upgrade to $version did not happen"
saved_video_unchanged "when the package was upgraded"
quiet apt-get install "${apt_options[@]}" --reinstall "$deb"
saved_video_unchanged "when the package was reinstalled"
echo "installed $(dpkg-query -W -f='${Package} ${Version}' vantorel); the saved video is untouched"

# ------------------------------------------------------ what it installed ---

heading "What the package installed"
metainfo=$(dpkg -L vantorel | grep '^/usr/share/metainfo/.*\.metainfo\.xml$') ||
  fail "no AppStream metainfo installed"
for file in /usr/bin/vantorel \
            /usr/share/applications/vantorel.desktop \
            /usr/share/icons/hicolor/32x32/apps/vantorel.png \
            /usr/share/icons/hicolor/128x128/apps/vantorel.png \
            /usr/share/man/man1/vantorel.1.gz \
            /usr/share/doc/vantorel/copyright \
            /usr/share/doc/vantorel/changelog.gz \
            "$metainfo"; do
  dpkg -S "$file" >/dev/null 2>&1 || fail "$file is not installed by the package"
done
for size in 32 128; do
  file -b "/usr/share/icons/hicolor/${size}x${size}/apps/vantorel.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x${size} icon is not a $size x $size PNG"
done
desktop-file-validate /usr/share/applications/vantorel.desktop
appstreamcli validate --no-net "$metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo does not name release $version"

# ------------------------------------------------- the installed program ---

heading "Starting the installed vantorel as $user"
run_home="$work/run-home"
make_home "$run_home"
(as_user "$run_home" /usr/bin/vantorel) >"$work/vantorel.out" 2>"$work/vantorel.err" &
program_pid=$!
sleep "$startup_seconds"
if ! kill -0 "$program_pid" 2>/dev/null; then
  wait "$program_pid" && status=0 || status=$?
  cat "$work/vantorel.out" "$work/vantorel.err" >&2
  fail "the installed vantorel ended within ${startup_seconds} s (exit status $status)"
fi
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
if [[ -s "$work/vantorel.err" ]]; then
  cat "$work/vantorel.err" >&2
  fail "the installed vantorel wrote to its error output"
fi
if [[ -e "/usr/bin/My Videos" ]]; then
  fail "the installed vantorel, run by $user, made a folder beside itself"
fi
echo "vantorel stayed up for ${startup_seconds} s with nothing on its error output"

# ------------------------------------------ the video folder, as a user ---

# Runs the folder tests as the user from a copy of window_tests in FOLDER.
# TEST must pass, not skip; the only test allowed to skip is OTHER.
folder_tests_from() {
  local folder=$1 test=$2 other=$3 name
  local home="$work/home-$(basename "$folder")"
  local log="$work/$(basename "$folder").log"
  make_home "$home"
  install -m 755 "$build/tests/window_tests" "$folder/window_tests"
  if ! (as_user "$home" "$folder/window_tests" --gtest_filter="$folder_tests") >"$log" 2>&1; then
    cat "$log" >&2
    fail "the folder tests failed from $folder"
  fi
  grep -E '^\[ *(OK|SKIPPED|FAILED) *\] [A-Za-z0-9_]+\.[A-Za-z0-9_/]+ \(' "$log" || true
  if grep -Eq '^\[==========\] 0 tests? from' "$log" || ! grep -q '^\[==========\] ' "$log"; then
    cat "$log" >&2
    fail "0 tests ran for '$folder_tests' from $folder: the folder tests are missing from window_tests"
  fi
  grep -q "^\[       OK \] $test " "$log" || { cat "$log" >&2; fail "$test did not pass from $folder"; }
  while read -r name; do
    [[ "$name" == "$other" ]] || { cat "$log" >&2; fail "$name was skipped from $folder"; }
  done < <(sed -n 's/^\[  SKIPPED \] \([^ ]*\) (.*/\1/p' "$log")
}

heading "Folder tests as $user, program in a folder he cannot write"
readonly_folder="$work/readonly-program"
install -d -m 755 "$readonly_folder"
(cd "$readonly_folder" && find . -printf '%p %s %m %u\n' | sort) >"$work/readonly.before"
folder_tests_from "$readonly_folder" "$readonly_test" "$writable_test"
# The copy of window_tests is all that was added.
(cd "$readonly_folder" && find . ! -name window_tests -printf '%p %s %m %u\n' | sort) >"$work/readonly.after"
diff -u "$work/readonly.before" "$work/readonly.after" ||
  fail "something was written beside the program in $readonly_folder"

heading "Folder tests as $user, program in a folder he owns"
writable_folder="$work/writable-program"
install -d -o "$user" -g "$user" -m 755 "$writable_folder"
folder_tests_from "$writable_folder" "$writable_test" "$readonly_test"

# ------------------------------------------------------------------ purge ---

heading "Purging"
quiet apt-get purge "${apt_options[@]}" vantorel
saved_video_unchanged "when the package was purged"
for file in /usr/bin/vantorel /usr/share/applications/vantorel.desktop "$metainfo" \
            /usr/share/doc/vantorel; do
  [[ ! -e "$file" ]] || fail "$file is still there after the purge"
done
echo "purged; the saved video is untouched"

heading "Package check passed"
