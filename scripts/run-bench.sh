#!/usr/bin/env bash
# Installs what the benchmarks need (Google Benchmark, OpenCV for the peers), builds them optimised and runs them;
# the last table compares each of our operations with its peer from the same run. Extra arguments go to the binary.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
scripts/install-deps.sh bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_TESTS=OFF \
  -DQUORVEL_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench -j"$jobs" --target quorvel_bench
# Repetitions of all benchmarks are interleaved in random order, so that ours and the peers sample the same stretches
# of a shared machine; the summary compares medians.
HILOG_LEVEL=E build-bench/bench/quorvel_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
