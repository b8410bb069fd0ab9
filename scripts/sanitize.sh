#!/usr/bin/env bash
# sanitize.sh -- builds the program, the tools and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and separately with ThreadSanitizer, and runs the whole suite under
# each inside the private network namespace. A failing test or any sanitizer report, from a test
# program or from a program a test started (varnhold, tio-sim, varnhold-client), fails the run.
#
#   scripts/sanitize.sh [asan] [tsan]      (both when none is named)
#   ASAN_BUILD, TSAN_BUILD: build folders (default build-asan, build-tsan); JOBS: parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
ASAN_BUILD=${ASAN_BUILD:-build-asan}
TSAN_BUILD=${TSAN_BUILD:-build-tsan}
JOBS=${JOBS:-$(nproc)}
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(asan tsan)

build() {
    local dir=$1 flags=$2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer $flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# Reports are written to files as well, because a child process that a test started may fail in
# a way its test does not look at; every report found there fails the run.
run_suite() {
    local name=$1 dir=$2 reports=$3
    rm -rf "$reports"
    mkdir -p "$reports"
    local status=0
    scripts/in-netns.sh ctest --test-dir "$dir" --output-on-failure -j "$JOBS" || status=$?
    if compgen -G "$reports/*" >/dev/null; then
        for report in "$reports"/*; do
            echo "==== $name report $(basename "$report")" >&2
            cat "$report" >&2
        done
        echo "sanitize: $name found problems (reports above)" >&2
        status=1
    fi
    return $status
}

# Every variant runs even when an earlier one failed, so that one run shows all findings.
failed=()
for variant in "${variants[@]}"; do
    case $variant in
    asan)
        build "$ASAN_BUILD" "-fsanitize=address,undefined -fno-sanitize-recover=all"
        reports=$(cd "$ASAN_BUILD" && pwd)/sanitizer-reports
        ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
        UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
            run_suite "ASan+UBSan" "$ASAN_BUILD" "$reports" || failed+=("ASan+UBSan")
        ;;
    tsan)
        build "$TSAN_BUILD" "-fsanitize=thread"
        # Children started by QProcess go through a real fork under ThreadSanitizer, and Qt's own
        # hand-overs between threads are not checked; the two files say why.
        cc -shared -fPIC -O2 -o "$TSAN_BUILD/libtsan_real_fork.so" scripts/tsan_real_fork.c -ldl
        reports=$(cd "$TSAN_BUILD" && pwd)/sanitizer-reports
        LD_PRELOAD="$(cd "$TSAN_BUILD" && pwd)/libtsan_real_fork.so" \
        TSAN_OPTIONS="log_path=$reports/tsan:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-qt.supp" \
            run_suite "TSan" "$TSAN_BUILD" "$reports" || failed+=("TSan")
        ;;
    *)
        echo "sanitize: unknown variant $variant (asan, tsan)" >&2
        exit 2
        ;;
    esac
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "sanitize: failed under ${failed[*]}" >&2
    exit 1
fi
