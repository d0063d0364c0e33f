#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the test suites, each in its own build folder:
#   native         x86-64 (build/)
#   aarch64        aarch64 with Debian's GCC cross compiler, under qemu-aarch64 (build-aarch64/)
#   aarch64-clang  aarch64 with clang and lld, the device's compiler family, under qemu-aarch64 (build-aarch64-clang/)
#   asan           x86-64 with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   device         the device platform (QUORVEL_PLATFORM=device): our stand-ins are built on their own and installed
#                  under the device's library names in build-device/device-root/, as a device's libraries would be;
#                  the library is built against those and its API tests and package checks run (build-device/)
#   fuzz           a short libFuzzer run of every fuzz target, the regression inputs replayed first
#                  (scripts/run-fuzz.sh: clang, ASan + UBSan, build-fuzz/)
# Exits non-zero if any suite fails.
#
#   QUORVEL_SUITES="native aarch64"        which suites to run (default: all six, in the order above)
#   QUORVEL_JOBS=N                         parallel build and test jobs (default: nproc)
#   QUORVEL_FUZZ_SECONDS=N                 seconds per fuzz target in the fuzz suite (default 20)
set -uo pipefail
cd "$(dirname "$0")/.."

suites="${QUORVEL_SUITES:-native aarch64 aarch64-clang asan device fuzz}"
jobs="${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"

groups="tools"
for s in $suites; do
  case "$s" in
    native|asan|device) ;;
    aarch64) groups="$groups cross" ;;
    aarch64-clang) groups="$groups cross clang" ;;
    fuzz) groups="$groups fuzz" ;;
    *) echo "run-tests: unknown suite '$s' (known: native aarch64 aarch64-clang asan device fuzz)" >&2; exit 2 ;;
  esac
done
# shellcheck disable=SC2086
scripts/install-deps.sh $groups || { echo "run-tests: installing packages failed" >&2; exit 1; }

# Sanitizer reports stop the test that triggered them; leaks count as failures.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

declare -A dir=([native]=build [aarch64]=build-aarch64 [aarch64-clang]=build-aarch64-clang [asan]=build-asan
                [device]=build-device [fuzz]=build-fuzz)
device_root="$PWD/build-device/device-root/system"
# The names a device build expects by default (cmake/platform.cmake); the stand-ins are installed under them.
device_names="-DQUORVEL_STANDIN_HILOG_NAME=hilog -DQUORVEL_STANDIN_CLOCK_NAME=qova_clock -DQUORVEL_STANDIN_NNRT_NAME=qova_nnrt"
declare -A conf=(
  [native]=""
  [aarch64]="-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-aarch64.cmake"
  [aarch64-clang]="-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-aarch64-clang.cmake"
  [asan]="-DQUORVEL_SANITIZE=ON"
  [device]="-DQUORVEL_PLATFORM=device -DQUORVEL_DEVICE_LIBRARY_DIRS=$device_root/lib64
            -DQUORVEL_DEVICE_TEST_CONTROL_DIR=$device_root/include -DQUORVEL_BUILD_TOOLS=OFF"
)
declare -A label=([native]="native x86-64" [aarch64]="aarch64 GCC under qemu" [aarch64-clang]="aarch64 clang under qemu"
                  [asan]="x86-64 ASan+UBSan" [device]="device platform (x86-64)" [fuzz]="libFuzzer short run")
declare -A result=()
failed=0

# The device's platform libraries for the device suite: our stand-ins as a package of their own, installed apart.
install_device_platform() {
  local d=build-device/platform
  echo "== device platform libraries: build the stand-ins on their own, install in ${device_root#$PWD/}"
  rm -rf "$device_root"
  # shellcheck disable=SC2086
  cmake -S platform/host -B "$d" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_LIBDIR=lib64 $device_names \
    >"build-device/platform-configure.log" 2>&1 || { cat build-device/platform-configure.log; return 1; }
  cmake --build "$d" -j"$jobs" && cmake --install "$d" --prefix "$device_root" >/dev/null
}

run_suite() {
  local s=$1 d=${dir[$1]}
  if [ "$s" = fuzz ]; then
    # Its own clang build, sanitizer settings and report; at most 6 targets at once.
    local fj=$jobs
    [ "$fj" -gt 6 ] && fj=6
    QUORVEL_JOBS=$fj scripts/run-fuzz.sh --seconds "${QUORVEL_FUZZ_SECONDS:-20}"
    return
  fi
  if [ "$s" = device ]; then
    install_device_platform || return 1
  fi
  echo "== ${label[$s]}: configure ($d/)"
  # shellcheck disable=SC2086
  cmake -S . -B "$d" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=ON ${conf[$s]} >"$d/configure.log" 2>&1 \
    || { cat "$d/configure.log"; echo "configure failed"; return 1; }
  echo "== ${label[$s]}: build (-j$jobs)"
  cmake --build "$d" -j"$jobs" || return 1
  if [ "$s" = device ] && find "$d" -path "$d/platform" -prune -o -regex '.*/libquorvel_\(hilog\|clock\|nnrt\).*' -print | grep -q .; then
    echo "the device build built a host stand-in"; return 1
  fi
  echo "== ${label[$s]}: tests (-j$jobs)"
  ctest --test-dir "$d" -j"$jobs" --output-on-failure || return 1
}

for s in $suites; do
  t0=$SECONDS
  mkdir -p "${dir[$s]}"
  if run_suite "$s"; then
    result[$s]="passed"
  else
    result[$s]="FAILED"
    failed=1
  fi
  result[$s]="${result[$s]} ($((SECONDS - t0)) s)"
done

echo
echo "== summary (${SECONDS}s in all, -j$jobs)"
for s in $suites; do
  printf '  %-20s %s\n' "${label[$s]}" "${result[$s]}"
done
if [ "$failed" -ne 0 ]; then
  echo "== some suites FAILED"
  exit 1
fi
echo "== ran and passed: $suites"
