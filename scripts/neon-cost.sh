#!/usr/bin/env bash
# Estimates, without Arm hardware, what the NEON row kernels and their plain C references cost on a little and a
# big Arm core: each kernel file is compiled for aarch64 with the device's compiler family and the project's float
# flags (clang -O3 -ffp-contract=off), the hot loops are cut out of the assembly and llvm-mca runs them on its
# Cortex-A55 and Cortex-A76 models. Prints the table of docs/speed-neon.md (cycles per output pixel, speed-ups,
# and the row-kernel cost of one frame of the host tool's pipeline). Needs clang and llvm (install-deps.sh clang).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang >&2
CXX="${QUORVEL_NEON_CXX:-clang++}"
MCA="${QUORVEL_MCA:-llvm-mca}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(--target=aarch64-linux-gnu -std=c++17 -O3 -ffp-contract=off -fno-fast-math -I.)
for f in resample/resample_rows_neon.cpp resample/resample_rows_common.cpp resample/image_warper.cpp \
         optical_flow/flow_rows_neon.cpp optical_flow/flow_rows_common.cpp; do
  "$CXX" "${flags[@]}" -S -o "$out/$(basename "$f" .cpp).s" "$f"
done
echo "($("$CXX" --version | head -1); $("$MCA" --version | grep -i 'llvm version' | sed 's/^ *//'))"
echo
python3 scripts/neon_cost.py "$out" "$MCA"
