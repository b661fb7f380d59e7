#!/usr/bin/env bash
# Hardening run: the whole test suite in the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer, the pool's own poisoning on), then every fuzz target side by side
# for the same short bounded time with clang and libFuzzer. Prints a summary; exits non-zero on
# any failure.
#   FUZZ_SECONDS (default 25) for each target; SOAK_SECONDS (default 20) for the soak test.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FUZZ_SECONDS=${FUZZ_SECONDS:-25}
export SOAK_SECONDS=${SOAK_SECONDS:-20}
summary=()
failed=0
note() { summary+=("$1"); echo "== $1"; }

# ---- sanitizer build of the whole suite ------------------------------------------------------
# The sanitizer options come with the sanitize test preset.
cd "$ROOT"
if cmake --preset sanitize >/dev/null && cmake --build --preset sanitize --parallel; then
  if ctest --preset sanitize --timeout 600 -j "${MV_TEST_JOBS:-4}"; then
    note "sanitize: whole suite passed"
  else
    note "sanitize: FAILED (see above)"; failed=1
  fi
else
  note "sanitize: build FAILED"; failed=1
fi

# ---- fuzzers ---------------------------------------------------------------------------------
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  note "fuzz: SKIPPED - clang or libFuzzer (libclang-rt-dev) not installed"
else
  BUILD=$ROOT/build-fuzz
  if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --parallel; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 MMPM_AUDIO=embedded
    # Every target at once, each for FUZZ_SECONDS; the results are read in the targets' order.
    targets=() pids=()
    for seeds in "$ROOT"/fuzz/corpus/*/; do
      t=$(basename "$seeds")
      exe=$BUILD/bin/fuzz/${t}_fuzzer
      [ -x "$exe" ] || { note "fuzz $t: not built (its layers are missing)"; failed=1; continue; }
      work=$BUILD/fuzz-work/$t
      rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
      cp "$ROOT/fuzz/corpus/$t/"* "$work/corpus/"
      "$exe" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" >"$work/log.txt" 2>&1 &
      targets+=("$t") pids+=($!)
    done
    for i in "${!targets[@]}"; do
      t=${targets[$i]} work=$BUILD/fuzz-work/${targets[$i]}
      wait "${pids[$i]}"
      rc=$?
      runs=$(grep -m1 'stat::number_of_executed_units' "$work/log.txt" | awk '{print $2}')
      rate=$(grep -m1 'stat::average_exec_per_sec' "$work/log.txt" | awk '{print $2}')
      if [ $rc -eq 0 ]; then
        note "fuzz $t: ${runs:-?} runs, ${rate:-?}/s, held"
      else
        note "fuzz $t: FAILED after ${runs:-?} runs - $(grep -m1 -E 'check failed|ERROR:' "$work/log.txt") (input in $work/artifacts, log $work/log.txt)"
        failed=1
      fi
    done
  else
    note "fuzz: build FAILED"; failed=1
  fi
fi

echo
echo "Hardening summary:"
printf '  %s\n' "${summary[@]}"
exit $failed
