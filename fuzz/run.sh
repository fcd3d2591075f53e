#!/usr/bin/env bash
# Builds every fuzzer with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for a bounded time:
#   fuzz/run.sh [SECONDS=40 per target] [TARGET...]
# Each folder fuzz/NAME with a target.sh is one target: target.sh names the
# harness, the sources that carry coverage instrumentation, the include
# folders, the libraries it links (libraries, optional) and the target's own
# libFuzzer options; its seeds are in
# fuzz/NAME/corpus and the inputs that once found a fault in
# fuzz/NAME/regressions. New inputs go to a scratch corpus in the build
# directory; a crash leaves its input there too (crash-*), to be added to
# the target's regressions.
set -euo pipefail
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$fuzz_dir")
seconds=${1:-40}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for file in "$fuzz_dir"/*/target.sh; do targets+=("$(basename "$(dirname "$file")")"); done
fi
root=${VLCR_FUZZ_BUILD:-$repo/build-fuzz}
cxx=${CXX_FUZZ:-clang++}

# The input files live in memory when they can.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

cd "$repo"
for name in "${targets[@]}"; do
  echo "--- fuzz $name (${seconds} s)"
  harness='' instrumented=() includes=() libraries=() options=()
  # shellcheck source=/dev/null
  . "fuzz/$name/target.sh"
  build=$root/$name
  mkdir -p "$build/work" "$build/artifacts"
  flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Wall -Wextra -Werror
         -fsanitize=address,undefined -fno-sanitize-recover=all -I"fuzz/$name")
  for dir in "${includes[@]}"; do flags+=(-I"$dir"); done
  objects=()
  for source in "${instrumented[@]}"; do
    object=$build/$(basename "$source" .cpp).o
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
    objects+=("$object")
  done
  "$cxx" "${flags[@]}" -c "$harness" -o "$build/harness.o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -o "$build/fuzzer" "$build/harness.o" "${objects[@]}" "${libraries[@]}"

  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$build/fuzzer" -seed=1 -max_total_time="$seconds" "${options[@]}" \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$build/work" "fuzz/$name/corpus" "fuzz/$name/regressions"
done
