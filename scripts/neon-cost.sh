#!/usr/bin/env bash
# Estimates, without Arm hardware, what the NEON row kernels and their plain C references cost on a little and a
# big Arm core: each kernel file is compiled for aarch64 with the device's compiler family and the project's float
# flags (clang -O3 -ffp-contract=off), the hot loops are cut out of the assembly and llvm-mca runs them on its
# Cortex-A55 and Cortex-A76 models. Prints the table of docs/speed-neon.md (cycles per output pixel, speed-ups,
# and the row-kernel cost of one frame of the host tool's pipeline). Needs clang and llvm (install-deps.sh clang).
#   QUORVEL_NEON_DUMP=DIR   also writes each analysed loop body to DIR (for llvm-mca's timeline by hand)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang >&2
CXX="${QUORVEL_NEON_CXX:-clang++}"
MCA="${QUORVEL_MCA:-llvm-mca}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(--target=aarch64-linux-gnu -std=c++17 -O3 -ffp-contract=off -fno-fast-math -I.)
# Every file of the two kernel folders but the x86 twins: the kernels and the reference helpers they call, wherever
# they live.
for f in resample/*.cpp optical_flow/*.cpp; do
  case "$f" in *_sse2.cpp) continue ;; esac
  "$CXX" "${flags[@]}" -S -o "$out/$(basename "$f" .cpp).s" "$f"
done
echo "($("$CXX" --version | head -1); $("$MCA" --version | grep -i 'llvm version' | sed 's/^ *//'))"
echo
python3 scripts/neon_cost.py "$out" "$MCA"
