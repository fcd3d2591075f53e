#!/usr/bin/env bash
# Builds everything and runs the whole suite: the release build, then the
# sanitizer builds and the other checks. Each stage can be run alone:
#   scripts/test.sh release|asan|tsan|native|fuzz|valgrind
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
stages=("$@")
((${#stages[@]})) || stages=(release asan tsan native fuzz valgrind)
for stage in "${stages[@]}"; do
  case $stage in
    release|asan|tsan|native|fuzz|valgrind) ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
done
# Every stage builds and tests; an extra stage's own packages are its group.
scripts/install-packages.sh build test "${stages[@]}"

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
      scripts/tsan.sh build-tsan ;;
    native)
      # The library with -march=native must compensate losses and convert
      # delays to the bit as the portable build does (no fused multiply-add).
      cmake -S . -B build-native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCR_NATIVE=ON -DVLCR_BUILD_TOOLS=OFF >/dev/null
      cmake --build build-native -j "$jobs" --target loss_compensation_test internal_delay_test
      cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-native/CMakeCache.txt)
      echo | "$cxx" -march=native -dM -E - | grep -q __FMA__ && echo "native: FMA available" ||
        echo "native: no FMA on this machine, so this shows less"
      ctest --test-dir build-native --output-on-failure --no-tests=error -j "$jobs" -R '^(TwoRequestTest|DelayConversion)\.' ;;
    fuzz)
      fuzz/run.sh 40 ;;
    valgrind)
      # The GoogleTest cases of the release build (built here when run alone).
      build build -DVLCR_BUILD_BENCH=ON
      scripts/valgrind.sh build ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
done
# Any failing stage has stopped the script above (set -e).
echo "stages: ${#stages[@]} passed, 0 failed"
