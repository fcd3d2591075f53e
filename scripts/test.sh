#!/usr/bin/env bash
# Builds everything and runs the whole suite: the release build, then the
# sanitizer builds and the other checks. Each stage can be run alone:
#   scripts/test.sh release|asan|tsan|fuzz|valgrind
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
stages=("$@")
((${#stages[@]})) || stages=(release asan tsan fuzz valgrind)

build() { # DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

for stage in "${stages[@]}"; do
  echo "=== $stage"
  case $stage in
    release)
      build build -DVLCR_BUILD_BENCH=ON
      ctest --test-dir build --output-on-failure -j "$jobs" ;;
    asan)
      build build-asan -DVLCR_SANITIZE=address,undefined
      ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer ;;
    tsan)
      build build-tsan -DVLCR_SANITIZE=thread
      TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE no-sanitizer ;;
    fuzz)
      [ -x fuzz/run.sh ] && fuzz/run.sh 60 || echo "no fuzzer" ;;
    valgrind)
      [ -x scripts/valgrind.sh ] && scripts/valgrind.sh build || echo "no valgrind stage" ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
done
