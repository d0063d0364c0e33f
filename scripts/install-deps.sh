#!/usr/bin/env bash
# Installs, with apt-get, whatever of the listed Debian packages is missing. Usage: install-deps.sh [GROUP...]
#   base   compiler, CMake, GoogleTest sources, pkg-config  (always)
#   cross  aarch64 cross toolchain (also the sysroot of the clang build) and qemu user emulation
#   clang  clang, lld and the LLVM tools (llvm-nm, llvm-ar, llvm-mca): the device's compiler family, and the NEON
#          cost model of scripts/neon-cost.sh
#   tools  libraries and programs of the host tools (PNG, ffmpeg; OpenCV for gyro sync)
#   bench  Google Benchmark and OpenCV (the peers)
#   fuzz   clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer for the reports
set -euo pipefail
declare -A groups=(
  [base]="build-essential cmake ninja-build googletest pkg-config file binutils"
  [cross]="g++-aarch64-linux-gnu qemu-user binutils-aarch64-linux-gnu"
  [clang]="clang lld llvm"
  [tools]="libpng-dev ffmpeg libopencv-dev"
  [bench]="libbenchmark-dev libopencv-dev"
  [fuzz]="clang libclang-rt-dev llvm"
)
want="${groups[base]}"
for g in "$@"; do
  [ -n "${groups[$g]+x}" ] || { echo "install-deps: unknown group $g" >&2; exit 2; }
  want="$want ${groups[$g]}"
done
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
