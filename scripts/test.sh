#!/usr/bin/env bash
# Builds everything and runs the whole suite, with warnings as errors. Each
# stage can be run alone, and each first installs the Debian packages it
# needs and lacks (scripts/packages):
#   scripts/test.sh [STAGE...]
#     release   RelWithDebInfo and Release (-O3) builds, the tests in both
#     asan      AddressSanitizer with UndefinedBehaviorSanitizer
#     tsan      ThreadSanitizer
#     native    the library with -march=native against the bit-exact tests
#     fuzz      the fuzzers, a bounded time each
#     valgrind  memcheck over the release build's GoogleTest cases
#     clang     everything built with Clang, the release tests
#     library   the library alone, with nothing but CMake and a compiler
#     cross     the library and its tests for aarch64, run under qemu-user
# With no stage, all of them. JOBS=N caps the build's parallelism (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}
all_stages=(release asan tsan native fuzz valgrind clang library cross)
stages=("$@")
((${#stages[@]})) || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $stage "* ]] || { echo "unknown stage $stage (stages: ${all_stages[*]})" >&2; exit 2; }
done
# Every stage builds and tests; what a stage needs on top is its own group.
scripts/install-packages.sh build test "${stages[@]}"

build() { # DIR CMAKE-ARGS...
  local dir=$1; shift
  # Tests and tools on, RelWithDebInfo: the demo builds `build` as Release
  # without the tests.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCR_WERROR=ON -DVLCR_BUILD_TESTS=ON \
    -DVLCR_BUILD_TOOLS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
run_tests() { # DIR CTEST-ARGS...
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@"
}

times=()
for stage in "${stages[@]}"; do
  echo "=== $stage"
  start=$SECONDS
  case $stage in
    release)
      build build -DVLCR_BUILD_BENCH=ON
      run_tests build
      # What a packager builds: -O3, where GCC warns of things -O2 does not see.
      build build-release -DCMAKE_BUILD_TYPE=Release
      run_tests build-release ;;
    asan)
      build build-asan -DVLCR_SANITIZE=address,undefined
      ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_tests build-asan -LE no-sanitizer ;;
    tsan)
      scripts/tsan.sh build-tsan -DVLCR_WERROR=ON ;;
    native)
      # The library with -march=native must compensate losses and convert
      # delays to the bit as the portable build does (no fused multiply-add).
      cmake -S . -B build-native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCR_WERROR=ON -DVLCR_NATIVE=ON \
        -DVLCR_BUILD_TOOLS=OFF >/dev/null
      cmake --build build-native -j "$JOBS" --target loss_compensation_test internal_delay_test
      cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-native/CMakeCache.txt)
      echo | "$cxx" -march=native -dM -E - | grep -q __FMA__ && echo "native: FMA available" ||
        echo "native: no FMA on this machine, so this shows less"
      run_tests build-native --no-tests=error -R '^(TwoRequestTest|DelayConversion)\.' ;;
    fuzz)
      fuzz/run.sh 40 ;;
    valgrind)
      # The GoogleTest cases of the release build (built here when run alone).
      build build -DVLCR_BUILD_BENCH=ON
      scripts/valgrind.sh build ;;
    clang)
      build build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
      run_tests build-clang ;;
    library)
      # No package beyond the compiler may be required when the tools and
      # tests are left out: the configure step's trace shows every
      # find_package and find_program the project's own files call.
      rm -rf build-library
      cmake -S . -B build-library -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCR_WERROR=ON -DVLCR_BUILD_TOOLS=OFF \
        -DVLCR_BUILD_TESTS=OFF --trace-format=json-v1 --trace-redirect=build-library.trace >/dev/null
      required=$(grep -E '"cmd":"find_(package|program)"' build-library.trace | grep -F "\"file\":\"$PWD/" |
        grep '"REQUIRED"' | grep -v '"args":\["Threads"' || true)
      rm -f build-library.trace
      [[ -z $required ]] || { echo "the library alone requires more than a compiler:"$'\n'"$required" >&2; exit 1; }
      cmake --build build-library -j "$JOBS" ;;
    cross)
      scripts/cross.sh build-cross ;;
  esac
  times+=("$stage $((SECONDS - start)) s")
done
# Any failing stage has stopped the script above (set -e).
echo "stages: ${#stages[@]} passed, 0 failed ($(IFS=,; echo "${times[*]}" | sed 's/,/, /g'); $SECONDS s in all)"
