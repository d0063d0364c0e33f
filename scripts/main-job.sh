#!/usr/bin/env bash
# Installs what the build needs, builds the library and its tools, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
scripts/install-deps.sh tools
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"
build/tools/quorvel_smoke
echo "exported symbols of libquorvel.so:"
nm -D --defined-only build/libquorvel.so | awk '{print "  " $3}'
