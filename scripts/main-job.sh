#!/usr/bin/env bash
# The main job: installs what the build needs, builds the library and the quorvel tool, and runs the tool on its
# built-in scene (a shaking camera watching an object cross). Usage: scripts/main-job.sh [OUT_DIR]
#   QUORVEL_JOBS=N   parallel build jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
out="${1:-build/main-job}"
scripts/install-deps.sh tools
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"
echo "== quorvel demo --out $out"
status=0
build/tools/quorvel demo --out "$out" || status=$?
echo "== outputs in $out:"
for f in frames.jsonl overlay.mp4 overlay.y4m summary.png summary.json; do
  [ -e "$out/$f" ] && echo "  $out/$f"
done
for f in overlay.mp4 overlay.y4m; do
  [ -e "$out/$f" ] && echo "  (watch the overlay with: ffplay $out/$f  or  mpv $out/$f)"
done
exit "$status"
