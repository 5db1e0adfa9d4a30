#!/bin/bash
# What a clean build and test run costs: configures a folder of its own (default build-cost,
# emptied first), builds everything without ccache with every compile and link timed, runs the
# tests, and prints the CPU-seconds (user + system) and wall seconds of each part and the ten
# dearest units. `CORES=0,1` pins it to those cores, as CI's two; JOBS sets the parallelism.
set -e
cd "$(dirname "$0")/.."
dir=${1:-build-cost}
pin=()
[ -n "$CORES" ] && pin=(taskset -c "$CORES")
rm -rf "$dir"
mkdir -p "$dir"
log=$(cd "$dir" && pwd)/cost.log
export CCACHE_DISABLE=1
clock() { date +%s%N; }
t0=$(clock)
"${pin[@]}" cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DTAVIK_COST_LOG="$log" $CMAKE_FLAGS > "$dir/configure.out"
t1=$(clock)
"${pin[@]}" ninja -C "$dir" ${JOBS:+-j$JOBS} > "$dir/build.out" || { tail -n 30 "$dir/build.out"; exit 1; }
t2=$(clock)
# The tests' own CPU time: the children of this subshell.
test_cpu=$(cd "$dir" && { "${pin[@]}" ctest -j "${JOBS:-$(nproc)}" > ctest.out || true
                         times > times.out; tail -n 1 times.out; })
t3=$(clock)
tail -n 3 "$dir/ctest.out"
awk -v build_wall=$(((t2 - t1) / 1000000)) -v test_wall=$(((t3 - t2) / 1000000)) \
    -v test_cpu="$test_cpu" -v cost_log="$log" '
  function secs(x) { split(x, p, "m"); return p[1] * 60 + p[2] }
  { cpu += $1; n++; if ($3 ~ /\.(o|gch)$/) compile += $1; else link += $1 }
  END {
    split(test_cpu, t, " "); tests = secs(t[1]) + secs(t[2])
    printf "build: %.0f CPU-s (compile %.0f in %d units, link %.0f), %.0f s wall\n",
           cpu, compile, n, link, build_wall / 1000
    printf "tests: %.0f CPU-s, %.0f s wall\n", tests, test_wall / 1000
    printf "total: %.0f CPU-s\nthe ten dearest units (CPU-s, wall s; all of them in %s):\n",
           cpu + tests, cost_log
  }' "$log"
sort -rn "$log" | head -n 10
