#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs each, one
# after another, for a bounded time, starting from its committed seed corpus.
#   scripts/fuzz.sh [seconds per fuzzer]      default: $FUZZ_SECONDS, else 60
# FUZZ_BUILD_DIR picks the build directory (default: build-fuzz; it must be configured
# with clang, so do not point it at a gcc build). Exits non-zero when a fuzzer finds a
# crash, a hang or a broken property; its input is kept under <build>/fuzz-runs/<name>/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-${FUZZ_SECONDS:-60}}
# libFuzzer reads -max_total_time=0 as "no limit".
case "$seconds" in '' | *[!0-9]* | 0) echo "fuzz.sh: seconds must be a positive whole number" >&2; exit 2 ;; esac

"$root/scripts/install-deps.sh"
# The configure step writes one list per fuzzer; a removed fuzzer's old list must not stay.
rm -rf "$build/fuzzers"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DPRAVELLO_BUILD_FUZZERS=ON \
    -DPRAVELLO_BUILD_TESTS=OFF -DPRAVELLO_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers

shopt -s nullglob
manifests=("$build"/fuzzers/*.fuzzer)
[ ${#manifests[@]} -gt 0 ] || { echo "fuzz.sh: no fuzzers found in $build/fuzzers" >&2; exit 1; }

failed=()
for manifest in "${manifests[@]}"; do
    name=$(basename "$manifest" .fuzzer)
    { read -r binary; read -r seeds; } <"$manifest"
    run="$build/fuzz-runs/$name"
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/artifacts"
    echo "Fuzzing $name for $seconds s"
    # New inputs go to the run's own corpus; the committed seeds are only read. The outer
    # timeout is a backstop should libFuzzer itself stop answering.
    if timeout --kill-after=10 $((seconds + 120)) "$binary" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
        "$run/corpus" "$seeds" >"$run/log" 2>&1; then
        grep -E '^(Done|stat::number_of_executed_units)' "$run/log" || true
    else
        echo "$name FAILED (log: $run/log, inputs: $run/artifacts/); the end of its log:"
        tail -n 60 "$run/log"
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzers that failed: ${failed[*]}" >&2
    exit 1
fi
