#!/usr/bin/env bash
# Fuzzes every deliverable that is built: first its seed corpus as regression inputs, then new
# inputs for a bounded time (VARNOK_FUZZ_SECONDS, default 5). Ends with "fuzz: N passed, N failed",
# one count per function. VARNOK_FUZZ_MERGE=1 adds what a run found to the seed corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${VARNOK_FUZZ_SECONDS:-5}

if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >build/fuzz-build.log 2>&1; then
  tail -n 40 build/fuzz-build.log
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi

fuzzer=build/fuzz/fuzz/varnok_fuzz
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
passed=0
failed=0
shopt -s nullglob
for mex in build/fuzz/mex/*.mexa64; do
  name=$(basename "$mex" .mexa64)
  [ "$name" = host_probe ] && continue
  seeds=fuzz/corpus/$name
  work=build/fuzz/corpus/$name
  rm -rf "$work" && mkdir -p "$work" "$seeds"
  log=build/fuzz/$name.log
  if VARNOK_FUZZ_FUNCTION=$name "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -max_len=4096 -print_final_stats=1 -artifact_prefix=build/fuzz/"$name"- "$work" "$seeds" >"$log" 2>&1; then
    runs=$(grep -oE "stat::number_of_executed_units: *[0-9]+" "$log" | grep -oE "[0-9]+$")
    echo "$name: ${runs:-?} calls, no fault"
    passed=$((passed + 1))
    if [ "${VARNOK_FUZZ_MERGE:-0}" = 1 ]; then
      VARNOK_FUZZ_FUNCTION=$name "$fuzzer" -merge=1 -use_counters=0 "$seeds" "$work" >>"$log" 2>&1
    fi
  else
    echo "$name: FAULT (see $log)"
    grep -E "ERROR|SUMMARY|varnok_fuzz:|misuse|runtime error" "$log" | head -n 10
    ls build/fuzz/"$name"-* 2>/dev/null | head -n 3
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
