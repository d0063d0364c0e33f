#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the whole test suite three times, each in its own build
# folder: native (x86-64, build/), aarch64 cross build under qemu-aarch64 (build-aarch64/), and x86-64 with
# AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/); then a short libFuzzer run of every fuzz target
# with the regression inputs replayed (scripts/run-fuzz.sh, build-fuzz/). Exits non-zero if any suite fails.
#
#   QUORVEL_SUITES="native aarch64 asan fuzz"   which suites to run (default: all four, in that order)
#   QUORVEL_JOBS=N                              parallel build and test jobs (default: nproc)
#   QUORVEL_FUZZ_SECONDS=N                      seconds per fuzz target in the fuzz suite (default 20)
set -uo pipefail
cd "$(dirname "$0")/.."

suites="${QUORVEL_SUITES:-native aarch64 asan fuzz}"
jobs="${QUORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"

groups="tools"
for s in $suites; do
  case "$s" in
    native|asan) ;;
    aarch64) groups="$groups cross" ;;
    fuzz) groups="$groups fuzz" ;;
    *) echo "run-tests: unknown suite '$s' (known: native aarch64 asan fuzz)" >&2; exit 2 ;;
  esac
done
# shellcheck disable=SC2086
scripts/install-deps.sh $groups || { echo "run-tests: installing packages failed" >&2; exit 1; }

# Sanitizer reports stop the test that triggered them; leaks count as failures.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

declare -A dir=([native]=build [aarch64]=build-aarch64 [asan]=build-asan [fuzz]=build-fuzz)
declare -A conf=(
  [native]=""
  [aarch64]="-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-aarch64.cmake"
  [asan]="-DQUORVEL_SANITIZE=ON"
)
declare -A label=([native]="native x86-64" [aarch64]="aarch64 under qemu" [asan]="x86-64 ASan+UBSan"
  [fuzz]="libFuzzer short run")
declare -A result=()
failed=0

run_suite() {
  local s=$1 d=${dir[$1]}
  if [ "$s" = fuzz ]; then
    # Its own clang build, sanitizer settings and report; at most 6 targets at once.
    local fj=$jobs
    [ "$fj" -gt 6 ] && fj=6
    QUORVEL_JOBS=$fj scripts/run-fuzz.sh --seconds "${QUORVEL_FUZZ_SECONDS:-20}"
    return
  fi
  echo "== ${label[$s]}: configure ($d/)"
  # shellcheck disable=SC2086
  cmake -S . -B "$d" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=ON ${conf[$s]} >"$d/configure.log" 2>&1 \
    || { cat "$d/configure.log"; echo "configure failed"; return 1; }
  echo "== ${label[$s]}: build (-j$jobs)"
  cmake --build "$d" -j"$jobs" || return 1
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
