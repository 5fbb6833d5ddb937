#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and test Vantorel.
# Prints nothing when everything is already installed.
set -euo pipefail

packages=(
  build-essential      # g++, make
  cmake
  ninja-build
  pkg-config
  qt6-base-dev
  libcurl4-openssl-dev
  libgtest-dev
  libgmock-dev
  fonts-dejavu-core
  curl                 # command-line tool, used by the benchmark for comparison
  file                 # CPack's shlibdeps finds the executables with it
  desktop-file-utils   # the package check: desktop-file-validate
  appstream            # the package check: appstreamcli validate
  lintian              # the package check
  xdg-utils            # what the package recommends, so installing it downloads nothing
  # Windows builds (scripts/windows-check.sh, scripts/windows-qt.sh)
  g++-mingw-w64-x86-64-posix  # the -posix compilers: std::thread and std::mutex
  wine64               # runs the Windows tests
  wine                 # /usr/bin/wine and wineserver for wine64
  dpkg-dev             # apt-get source
  xvfb                 # a display for the Windows program under wine
  x11-utils            # xwininfo: finds the program's window on that display
  python3              # the Windows check's loopback proxy
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ "$(id -u)" -ne 0 ]]; then
  echo "setup.sh: missing packages: ${missing[*]}" >&2
  echo "setup.sh: run this script as root (or install them with apt-get) and try again." >&2
  exit 1
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup.sh: apt-get not found; this script expects Debian 12. Missing: ${missing[*]}" >&2
  exit 1
fi

echo "setup.sh: installing ${missing[*]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -qq &&
       apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup.sh: package installation failed" >&2
  exit 1
fi
