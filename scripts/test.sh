#!/usr/bin/env bash
# Builds Vantorel and runs every test three times: a normal build,
# AddressSanitizer + UBSan, and ThreadSanitizer (engine tests only). After the
# normal build it checks the Debian package as a user gets it. Last, the
# tests once more, built for Windows and run under wine: the engine's always,
# the window's and the zip's when Qt for Windows is in the cache.
# Stops at the first failure.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=$(nproc 2>/dev/null || echo 2)
ctest_args=(--output-on-failure -j2 --no-tests=error --timeout 600)

heading() {
  printf '\n==> %s\n' "$*"
}

# Configure DIR with Ninja; a cache left by another generator is dropped first.
# BUILD_TESTING is set explicitly so a cache from a tests-off build cannot
# silently skip the tests.
configure() {
  local dir=$1
  shift
  if [[ -f "$dir/CMakeCache.txt" ]] &&
     ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@"
}

heading "Setup: checking packages"
bash scripts/setup.sh

heading "Normal build (build/)"
configure build
cmake --build build -j "$jobs"

heading "Tests (build/)"
ctest --test-dir build "${ctest_args[@]}"

heading "Debian package, installed and run as an ordinary user (build/)"
bash scripts/package-check.sh build

heading "AddressSanitizer + UBSan build (build-asan/)"
configure build-asan -DVANTOREL_SANITIZE=address
cmake --build build-asan -j "$jobs"

heading "Tests under AddressSanitizer + UBSan (build-asan/)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan "${ctest_args[@]}"

heading "ThreadSanitizer build (build-tsan/)"
configure build-tsan -DVANTOREL_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target engine_tests

heading "Engine tests under ThreadSanitizer (build-tsan/)"
# GCC 12's TSan can fail with "unexpected memory mapping" on kernels with
# high mmap randomisation; running with ASLR off avoids that. Where the
# personality change is not allowed (some containers), run as is.
no_aslr=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  no_aslr=(setarch "$(uname -m)" -R)
else
  echo "note: setarch -R is not available here; running with ASLR on"
fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "${no_aslr[@]}" ctest --test-dir build-tsan "${ctest_args[@]}" -L engine

heading "Windows build, tests under wine (build-windows/)"
bash scripts/windows-check.sh

heading "All tests passed"
