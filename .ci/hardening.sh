#!/usr/bin/env bash
# Builds the backend with sanitizers, in build trees of its own, and runs:
#   1. the test suite and the fuzz targets' replays under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan: clang, VOSTRELAN_FUZZ=ON), less the tests
#      too slow there, named in SLOW_UNDER_SANITIZERS;
#   2. the concurrency tests under ThreadSanitizer (build-tsan): every test whose name
#      matches CONCURRENCY_TESTS;
#   3. each fuzz target for FUZZ_SECONDS (default 60) from its seed corpus. A crash, leak,
#      hang or sanitizer report fails the run; its input is copied to
#      fuzz/regressions/<target>/, where the replay test keeps running it once committed.
# Usage: .ci/hardening.sh            Needs: clang, libclang-rt-14-dev (scripts/install-deps.sh)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)
SLOW_UNDER_SANITIZERS='FourGiB|FolderFilesAboveTheLimitAreLeftOutButNotCustomFiles'
CONCURRENCY_TESTS='*Overlapping*:*Parallel*:*Concurrent*:*Cancel*:ReadAhead.*:WrittenCheck.*:RepeatBackup.*'
started=$SECONDS
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

phase() { echo "---- hardening: $* ($((SECONDS - started)) s so far)"; }

configure() {  # build folder, then cmake options
  local build=$1; shift
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVOSTRELAN_SHELL=OFF "$@" >/dev/null
}

phase "AddressSanitizer + UndefinedBehaviorSanitizer build"
asan="$root/build-asan"
configure "$asan" -DVOSTRELAN_FUZZ=ON
cmake --build "$asan" -j "$jobs"

phase "test suite and fuzz replays under AddressSanitizer + UndefinedBehaviorSanitizer"
ctest --test-dir "$asan" -j "$jobs" --output-on-failure -E "$SLOW_UNDER_SANITIZERS" </dev/null

phase "ThreadSanitizer build"
tsan="$root/build-tsan"
configure "$tsan" -DVOSTRELAN_SANITIZERS=thread
cmake --build "$tsan" -j "$jobs" --target vostrelan_tests

phase "concurrency tests under ThreadSanitizer"
# ThreadSanitizer of clang 14 cannot map its shadow under the kernel's full address randomization.
setarch "$(uname -m)" -R "$tsan/tests/vostrelan_tests" --gtest_filter="$CONCURRENCY_TESTS" </dev/null

phase "fuzzing, $fuzz_seconds s per target"
work="$asan/fuzz-runs"
rm -rf "$work"
# The targets' sandboxes, memory-backed where possible; libFuzzer may end without removing them.
TMPDIR=$(mktemp -d -p /dev/shm vostrelan-hardening-XXXXXX 2>/dev/null || mktemp -d)
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
summary=()
failed=0
for program in "$asan"/fuzz/fuzz_*; do
  target=$(basename "$program")
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  log="$work/$target/log"
  # New inputs go to the first folder, in the build tree; the seeds in the repository stay as they are.
  # A fixed seed and a cap on the runs make CI's sequence of inputs the same on every machine.
  if "$program" -seed=1 -runs=46000 -max_total_time="$fuzz_seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" "$root/fuzz/corpus/$target" \
      </dev/null >"$log" 2>&1; then
    result="no finding"
  else
    failed=1
    result="FAILED"
    tail -n 60 "$log"
    mkdir -p "$root/fuzz/regressions/$target"
    cp "$work/$target/artifacts/"* "$root/fuzz/regressions/$target/" 2>/dev/null || true
    echo "hardening: the input is kept in fuzz/regressions/$target/" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$target: ${runs:-?} executions in $fuzz_seconds s, $result")
done
printf '  %s\n' "${summary[@]}"
phase "done"
[ "$failed" -eq 0 ]
