# Cross build for 64-bit Arm with clang and lld, the device's own compiler family, on the sysroot and GCC runtime of
# Debian's aarch64 cross toolchain (g++-aarch64-linux-gnu supplies libstdc++, libgcc and the C library); tests run
# under qemu-aarch64 as with cmake/toolchain-aarch64.cmake.
#   cmake -S . -B build-aarch64-clang -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-clang.cmake
# Compile flags come from the top CMakeLists exactly as for the other builds; clang contracts a*b+c into fused
# multiply-adds unless told not to, like GCC, so the -ffp-contract=off there is what keeps its results the same.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUORVEL_CROSS_TARGET aarch64-linux-gnu CACHE STRING "Target triple")
set(QUORVEL_CROSS_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "Target libraries of the cross toolchain")

find_program(CMAKE_C_COMPILER NAMES clang clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${QUORVEL_CROSS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QUORVEL_CROSS_TARGET})
# clang finds Debian's cross GCC installation (headers, crt files, libstdc++) by the triple on its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)
find_program(CMAKE_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(CMAKE_STRIP NAMES llvm-strip llvm-strip-14)
find_program(CMAKE_OBJDUMP NAMES llvm-objdump llvm-objdump-14)

set(CMAKE_FIND_ROOT_PATH ${QUORVEL_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORVEL_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU_AARCH64} -L ${QUORVEL_CROSS_SYSROOT})
