# The bench's Release build, for the bench's scripts to source with $top
# set: what it needs installed, then $build with aclgraft and the bench's
# tools; $measure is the one that times a command.
bash "$top/scripts/install-deps.sh" build bench
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DACLGRAFT_BENCH=ON -DACLGRAFT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
measure=$build/bench/bench_measure
