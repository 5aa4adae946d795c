#!/bin/bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60) from the seed corpus kept in tests/fuzz/corpus. Fails on any finding;
# the input that shows it is left in build-fuzz/findings.
#   fuzz.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$top/build-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DACLGRAFT_FUZZ=ON -DACLGRAFT_TESTS=OFF -DACLGRAFT_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_map_name fuzz_command_line fuzz_name_match
mkdir -p "$build/findings"
for target in map_name command_line name_match; do
  work=$build/corpus/$target
  mkdir -p "$work"
  echo "== fuzz_$target for $seconds s"
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$work" "$top/tests/fuzz/corpus/$target" \
    2>"$build/fuzz_$target.log" || { tail -40 "$build/fuzz_$target.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$build/fuzz_$target.log" || true
done
echo "fuzz targets: no findings"
