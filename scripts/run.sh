#!/usr/bin/env bash
# Installs what is missing, builds Vantorel and starts it.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target vantorel -j "$(nproc 2>/dev/null || echo 2)"
# Pages read for the site handlers are kept in the current folder.
cd build
exec ./vantorel "$@"
