#!/usr/bin/env bash
# Redraws docs/report-demo.png, the README's picture of the demo's report.html: runs `quorvel demo`, opens the
# report in headless Chromium and keeps the top of the page in 64 colours (small enough for the repository).
#   scripts/report-screenshot.sh [BUILD_DIR]       (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/quorvel" demo --out "$work/demo" --overlay off --progress off >/dev/null 2>&1
sandbox=""
[ "$(id -u)" = 0 ] && sandbox="--no-sandbox"
# shellcheck disable=SC2086
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --disable-dev-shm-usage $sandbox --user-data-dir="$work/profile" --window-size=1040,1580 --hide-scrollbars \
  --screenshot="$work/shot.png" "file://$work/demo/report.html" >/dev/null 2>&1
ffmpeg -loglevel error -y -i "$work/shot.png" \
  -vf "split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=none" docs/report-demo.png
ls -l docs/report-demo.png
