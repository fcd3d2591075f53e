#!/usr/bin/env bash
# Builds the configuration reader's fuzzer with clang (libFuzzer, address and
# undefined-behaviour sanitizers) from the reader's own sources and runs it
# for a bounded time:  fuzz/run.sh [SECONDS=60] [extra libFuzzer options]
# New inputs go to a scratch corpus in the build directory; a crash leaves
# its input there too (crash-*), to be added to fuzz/regressions/.
set -euo pipefail
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$fuzz_dir")
seconds=${1:-60}
shift || true
build=${VLCR_FUZZ_BUILD:-$repo/build-fuzz}
cxx=${CXX_FUZZ:-clang++}

mkdir -p "$build/work" "$build/artifacts"
# Only the reader carries coverage instrumentation, so that the fuzzer
# steers by the reader's branches and not by the checks around it.
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Wall -Wextra -Werror
       -fsanitize=address,undefined -fno-sanitize-recover=all -I"$repo/src" -I"$fuzz_dir")
objects=()
for source in "$repo"/src/config/*.cpp; do
  object=$build/$(basename "$source" .cpp).o
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
  objects+=("$object")
done
"$cxx" "${flags[@]}" -c "$fuzz_dir/config_reader_fuzzer.cpp" -o "$build/config_reader_fuzzer.o"
"$cxx" "${flags[@]}" -fsanitize=fuzzer -o "$build/config_reader_fuzzer" \
  "$build/config_reader_fuzzer.o" "${objects[@]}"

# The input file lives in memory when it can.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
"$build/config_reader_fuzzer" -seed=1 -max_total_time="$seconds" -max_len=8192 \
  -dict="$fuzz_dir/config.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$@" \
  "$build/work" "$fuzz_dir/corpus" "$fuzz_dir/regressions"
