#!/usr/bin/env bash
# Proves the Windows zip complete, as a user gets it:
#
#   windows-zip-check.sh ZIP
#
# 1. The zip holds the program, the Qt libraries and plugins, and the
#    compiler's runtime libraries, and nothing else; every library that one
#    of them imports is either in the zip or part of Windows.
# 2. Unpacked into a fresh wine prefix, under a folder whose name is not
#    ASCII, with nothing of the build on the path, vantorel.exe is started
#    with a FunnyorDie address on a virtual display. The system proxy points
#    at a loopback server that answers for every site, so nothing leaves the
#    machine. The window has to come up, "My Videos" has to appear beside the
#    executable, and the video has to arrive there whole, ending with the
#    success box.
#
# Wine's own messages on its error output are kept in the log, not judged.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/windows-lib.sh"

zip=$(realpath "$1")
work=$(dirname "$zip")/zip-check
package=$(basename "$zip" .zip)
video_key=3f716ffebe

fail() {
  win_say "zip check failed: $*" >&2
  for log in "$work"/*.log; do
    [[ -s $log ]] || continue
    printf '%s\n--- %s ---\n' '' "$(basename "$log")" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

# A wine server that an interrupted run left on the old prefix goes first.
WINEPREFIX=$work/wine-prefix wineserver --kill >/dev/null 2>&1 || true
rm -rf "$work"
mkdir -p "$work"

# --- 1. What the zip holds --------------------------------------------------
expected=$(printf "$package/%s\n" vantorel.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll \
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
  platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll | sort)
held=$(python3 -c 'import sys, zipfile; [print(n) for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")]' "$zip" | sort)
if [[ $held != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$held") >"$work/contents.log" || true
  fail "the zip does not hold exactly the expected files (< expected, > held)"
fi

# --- 2. A fresh prefix, as on a machine that never saw the build -------------
prefix=$work/wine-prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# Wine reads the command line in the locale's character set.
export LC_ALL=C.UTF-8
unset WINEPATH DISPLAY http_proxy HTTP_PROXY https_proxy HTTPS_PROXY no_proxy NO_PROXY \
  QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_PLATFORM_PLUGIN_PATH QT_QPA_FONTDIR

stop() {
  wineserver --kill >/dev/null 2>&1 || true
  wineserver --wait >/dev/null 2>&1 || true
  [[ -z ${xvfb_pid-} ]] || kill "$xvfb_pid" 2>/dev/null || true
  [[ -z ${proxy_pid-} ]] || kill "$proxy_pid" 2>/dev/null || true
}
trap stop EXIT

mkdir -p "$prefix"
wineserver --persistent </dev/null >/dev/null 2>"$work/wineserver.log"
wineboot --init </dev/null >"$work/wineboot.log" 2>&1

folder="$prefix/drive_c/Programme ä"
mkdir -p "$folder"
(cd "$folder" && cmake -E tar xf "$zip")
program_dir=$folder/$package

system32=$prefix/drive_c/windows/system32
for file in "$program_dir"/*.exe "$program_dir"/*.dll "$program_dir"/*/*.dll; do
  # Read whole first, so that a failure of objdump stops the check.
  imports=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
  [[ -n $imports ]] || fail "objdump found no imports in ${file#"$program_dir"/}"
  while read -r dll; do
    # API sets are names the Windows loader resolves itself, not files.
    [[ ${dll,,} != api-ms-win-* && ${dll,,} != ext-ms-win-* ]] || continue
    if [[ -z $(find "$program_dir" "$system32" -maxdepth 1 -iname "$dll" -print -quit) ]]; then
      echo "${file#"$program_dir"/} imports $dll" >>"$work/imports.log"
    fi
  done <<<"$imports"
done
if [[ -s $work/imports.log ]]; then
  fail "libraries imported but neither in the zip nor in Windows"
fi

# --- 3. The system proxy: a loopback server that answers for every site ------
head -c 300000 /dev/urandom >"$work/video.flv"
python3 "$here/loopback-proxy.py" "$work/proxy.port" "$work/requests.log" "$work/video.flv" \
  2>"$work/proxy.log" &
proxy_pid=$!
for _ in $(seq 50); do
  [[ -s $work/proxy.port ]] && break
  sleep 0.1
done
[[ -s $work/proxy.port ]] || fail "the loopback proxy did not start"
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
{
  wine reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f
  wine reg add "$settings" /v ProxyServer /t REG_SZ /d "127.0.0.1:$(cat "$work/proxy.port")" /f
} </dev/null >"$work/registry.log" 2>&1 || fail "could not set the system proxy"

# --- 4. The program, on a display of its own ---------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")

# Started from a folder of the user's, not the program's own.
mkdir -p "$prefix/drive_c/users/Public/Documents"
# Its status is written when it ends; the check ends it only once it has looked.
(cd "$prefix/drive_c/users/Public/Documents" &&
   { status=0
     wine "C:\\Programme ä\\$package\\vantorel.exe" "http://www.funnyordie.com/videos/$video_key" ||
       status=$?
     echo "$status" >"$work/program.status"; }) </dev/null >"$work/program.log" 2>&1 &

windows() {
  xwininfo -root -tree 2>/dev/null | grep -F "$1" || true
}
saved="$program_dir/My Videos/$video_key.flv"
for _ in $(seq 120); do
  if [[ -e $work/program.status ]]; then
    fail "vantorel.exe ended on its own, with status $(cat "$work/program.status")"
  fi
  [[ -z $(windows '"Congratulation"') ]] || break
  sleep 1
done
windows '"' >"$work/windows.log"

[[ -n $(windows '"Vantorel') ]] || fail "the program's window never came up"
[[ -d "$program_dir/My Videos" ]] || fail "no \"My Videos\" beside vantorel.exe"
[[ -n $(windows '"Congratulation"') ]] || fail "the download did not end with the success box within 2 minutes"
cmp -s "$work/video.flv" "$saved" || fail "the saved video is not the bytes the server sent"
grep -q "^GET http://videos.funnyordie.com:80/o16/$video_key.flv " "$work/requests.log" ||
  fail "the video was not asked for through the system proxy"

# The prefix is large; a failed run keeps it to look into.
stop
trap - EXIT
rm -rf "$prefix"
win_say "the zip ran in a fresh wine prefix: window up, \"My Videos\" made beside vantorel.exe, $video_key.flv saved whole through the system proxy"
