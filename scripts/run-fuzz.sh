#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (coverage, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz/, replays the regression inputs of fuzz/regressions/, then fuzzes every target for a while starting from
# its seed corpus in fuzz/corpus/. Fails on any crash, sanitizer report, leak, timeout or out-of-memory, and prints
# per target the executions and the coverage (cov: edges, ft: features) from libFuzzer's final status line.
#
#   scripts/run-fuzz.sh                  short run: 20 s per target (the test suite's "fuzz" suite)
#   scripts/run-fuzz.sh --seconds N      N seconds per target, fresh working corpora
#   scripts/run-fuzz.sh --soak N         long run: N seconds per target (600 or more for a soak); the working
#                                        corpora in build-fuzz/soak-corpus/ are kept and grow from run to run
#   scripts/run-fuzz.sh --targets "warp chain"   only these targets (names as in fuzz/CMakeLists.txt)
#   scripts/run-fuzz.sh --replay-only    build and replay the regression inputs only
#
#   QUORVEL_JOBS=N           targets fuzzed at once, and build jobs (default: nproc, at most 6)
#   QUORVEL_FUZZ_TIMEOUT=S   seconds one input may take before it counts as a finding (default 5)
#
# Findings are written to build-fuzz/artifacts/<target>/ (crash-*, leak-*, timeout-*, oom-*) and the full libFuzzer
# output to build-fuzz/logs/<target>.log. Reproduce one with: build-fuzz/fuzz/fuzz_<target> <artifact file>.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=20
mode=short
only=""
replay_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --soak) seconds="$2"; mode=soak; shift 2 ;;
    --targets) only="$2"; shift 2 ;;
    --replay-only) replay_only=1; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "run-fuzz: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "run-fuzz: seconds must be a whole number" >&2; exit 2 ;; esac

cores="$(nproc 2>/dev/null || echo 2)"
jobs="${QUORVEL_JOBS:-$cores}"
[ "$jobs" -gt 6 ] && [ -z "${QUORVEL_JOBS:-}" ] && jobs=6
[ "$jobs" -lt 1 ] && jobs=1
timeout_s="${QUORVEL_FUZZ_TIMEOUT:-5}"

scripts/install-deps.sh fuzz || { echo "run-fuzz: installing packages failed" >&2; exit 1; }

build=build-fuzz
mkdir -p "$build"
echo "== fuzz: configure ($build/, clang)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_FUZZ=ON \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_TOOLS=OFF >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; echo "run-fuzz: configure failed" >&2; exit 1; }
echo "== fuzz: build (-j$jobs)"
cmake --build "$build" -j"$jobs" --target quorvel_fuzz || { echo "run-fuzz: build failed" >&2; exit 1; }

all_targets="$(sed -n '/^set(QUORVEL_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt | tr -d '()' | sed 's/set//; s/QUORVEL_FUZZ_TARGETS//')"
targets="${only:-$all_targets}"
for t in $targets; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "run-fuzz: no target '$t' (known:" $all_targets")" >&2; exit 2; }
done

# Sanitizer reports end the run; leaks count (libFuzzer checks them per input).
export ASAN_OPTIONS="${ASAN_OPTIONS:-strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
common=(-timeout="$timeout_s" -rss_limit_mb=2048 -malloc_limit_mb=2048)

mkdir -p "$build/logs"
failed=0

# --- the regression inputs: each must now run clean ------------------------------------------------------------------
echo "== fuzz: regression inputs (timeout ${timeout_s} s each)"
for t in $targets; do
  dir="fuzz/regressions/$t"
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    log="$build/logs/regression-$t-$(basename "$f").log"
    if "$build/fuzz/fuzz_$t" "${common[@]}" "$f" >"$log" 2>&1; then
      printf '  %-22s %-46s passed\n' "$t" "$(basename "$f")"
    else
      printf '  %-22s %-46s FAILED (see %s)\n' "$t" "$(basename "$f")" "$log"
      grep -m3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/      /'
      failed=1
    fi
  done
done
if [ "$replay_only" -eq 1 ]; then
  [ "$failed" -eq 0 ] && echo "== fuzz: regression inputs passed" && exit 0
  echo "== fuzz: regression inputs FAILED"; exit 1
fi

# --- fuzzing: every target for $seconds, at most $jobs at once ---------------------------------------------------------
echo "== fuzz: $mode run, $seconds s per target, $jobs at once, per-input timeout ${timeout_s} s"
declare -A pid_of=()
declare -A rc_of=()
run_target() {
  local t=$1 work
  if [ "$mode" = soak ]; then
    work="$build/soak-corpus/$t"
  else
    work="$build/short-corpus/$t"
    rm -rf "$work"
  fi
  # Only this run's findings are left in the artifacts folder.
  rm -rf "$build/artifacts/$t"
  mkdir -p "$work" "$build/artifacts/$t"
  "$build/fuzz/fuzz_$t" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$work" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
}
t_start=$SECONDS
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n 2>/dev/null || true
  done
  run_target "$t" &
  pid_of[$t]=$!
done
for t in $targets; do
  wait "${pid_of[$t]}"
  rc_of[$t]=$?
done
wall=$((SECONDS - t_start))

echo
printf '  %-22s %8s %12s %9s %7s %7s %8s  %s\n' target seconds execs "exec/s" cov ft corpus result
for t in $targets; do
  log="$build/logs/$t.log"
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
  execs="$(grep -m1 -oE 'stat::number_of_executed_units:[[:space:]]+[0-9]+' "$log" | grep -oE '[0-9]+$')"
  rate="$(grep -m1 -oE 'stat::average_exec_per_sec:[[:space:]]+[0-9]+' "$log" | grep -oE '[0-9]+$')"
  line="${done_line:-$(grep -E '^#[0-9]+' "$log" | tail -1)}"
  cov="$(echo "$line" | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+')"
  ft="$(echo "$line" | grep -oE 'ft: [0-9]+' | grep -oE '[0-9]+')"
  corp="$(echo "$line" | grep -oE 'corp: [0-9]+' | grep -oE '[0-9]+')"
  result=passed
  if [ "${rc_of[$t]}" -ne 0 ] || [ -z "$done_line" ]; then
    result="FAILED (exit ${rc_of[$t]}; $log)"
    failed=1
  fi
  printf '  %-22s %8s %12s %9s %7s %7s %8s  %s\n' "$t" "$seconds" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "${corp:-?}" "$result"
  if [ "$result" != passed ]; then
    grep -m4 -E 'ERROR|runtime error|SUMMARY|ALARM|Test unit written' "$log" | sed 's/^/      /'
  fi
done
echo "== fuzz: $mode run took ${wall} s wall for $(echo $targets | wc -w) targets"
if [ "$failed" -ne 0 ]; then
  echo "== fuzz: FAILED (findings in $build/artifacts/)"
  exit 1
fi
echo "== fuzz: no finding"
