#!/usr/bin/env bash
# fuzz.sh -- builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each one for a bounded time, starting from its seed corpus
# in fuzz/corpus/<target>. A crash, a leak, undefined behaviour or a hang fails the run; the input
# that caused it is left in <build>/runs/<target>/crashes/.
#
#   scripts/fuzz.sh [target...]     (all of them when none is named)
#   FUZZ_BUILD: build folder (default build-fuzz); FUZZ_SECONDS: time per target (default 60);
#   JOBS: parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(client_link reply_lines discovery_replies)

# clang and its libFuzzer runtime are not part of the usual build.
scripts/setup.sh clang libclang-rt-14-dev

cmake -S fuzz -B "$FUZZ_BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target $(printf '%s_fuzzer ' "${targets[@]}")

for target in "${targets[@]}"; do
    run="$FUZZ_BUILD/runs/$target"
    mkdir -p "$run/corpus" "$run/crashes"
    echo "fuzz: $target for ${FUZZ_SECONDS}s"
    # New inputs go to the run's own corpus; the seeds in the repository are only read.
    LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp" "$FUZZ_BUILD/${target}_fuzzer" -max_total_time="$FUZZ_SECONDS" -max_len=4096 -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$run/crashes/" \
        "$run/corpus" "fuzz/corpus/$target" 2>"$run/log" || {
        tail -n 80 "$run/log" >&2
        echo "fuzz: $target failed; the input is in $run/crashes/" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^Done' "$run/log" || true
done
