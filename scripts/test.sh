#!/bin/bash
# Every test: the Linux build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the Windows build under Wine, the packages made
# of both, and a bounded run of each fuzz target. Warnings are errors.
# FUZZ_SECONDS sets how long each fuzz target runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$top/scripts/install-deps.sh" build windows fuzz package

step() { echo; echo "==== $*"; }

step "Linux build and tests"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACLGRAFT_WERROR=ON >/dev/null
cmake --build "$top/build" -j "$jobs"
(cd "$top/build" && ctest -j "$jobs" --output-on-failure --timeout 300)

step "Sanitized build and tests"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DACLGRAFT_SANITIZE=ON \
  -DACLGRAFT_WERROR=ON >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
(cd "$top/build-asan" && ctest -j "$jobs" --output-on-failure --timeout 300)

step "ThreadSanitizer build and tests"
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DACLGRAFT_TSAN=ON \
  -DACLGRAFT_WERROR=ON >/dev/null
cmake --build "$top/build-tsan" -j "$jobs"
(cd "$top/build-tsan" && ctest -j "$jobs" --output-on-failure --timeout 300)

step "Windows build and tests under Wine"
cmake -S "$top" -B "$top/build-win" --toolchain "$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DACLGRAFT_WERROR=ON >/dev/null
cmake --build "$top/build-win" -j "$jobs"
(cd "$top/build-win" && ctest -j 4 --output-on-failure --timeout 300)

step "Packages"
bash "$top/scripts/packages.sh"

step "Fuzz targets, ${FUZZ_SECONDS:-60} s each"
bash "$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
