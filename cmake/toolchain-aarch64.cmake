# Cross build for 64-bit Arm with Debian's g++-aarch64-linux-gnu; tests run under qemu-aarch64 (qemu-user).
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
# Compile flags come from the top CMakeLists exactly as for the host build, so both run the same arithmetic.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUORVEL_CROSS_PREFIX aarch64-linux-gnu- CACHE STRING "Prefix of the cross tools")
set(QUORVEL_CROSS_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "Target libraries of the cross toolchain")

set(CMAKE_C_COMPILER ${QUORVEL_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${QUORVEL_CROSS_PREFIX}g++)
# The exported-symbol test reads the target's dynamic symbol table, so it needs the target's nm.
find_program(CMAKE_NM NAMES ${QUORVEL_CROSS_PREFIX}nm REQUIRED)
find_program(CMAKE_AR NAMES ${QUORVEL_CROSS_PREFIX}ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${QUORVEL_CROSS_PREFIX}ranlib REQUIRED)
find_program(CMAKE_STRIP NAMES ${QUORVEL_CROSS_PREFIX}strip)
find_program(CMAKE_OBJDUMP NAMES ${QUORVEL_CROSS_PREFIX}objdump)

# Debian's cross compiler already knows its own headers and libraries; the sysroot is only where the target's
# libraries live, for find_* and for the emulator's dynamic loader.
set(CMAKE_FIND_ROOT_PATH ${QUORVEL_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every test binary, and gtest discovery, through this.
find_program(QUORVEL_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU_AARCH64} -L ${QUORVEL_CROSS_SYSROOT})
