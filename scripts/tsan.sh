#!/usr/bin/env bash
# ThreadSanitizer run: a separate build with -DVLCR_SANITIZE=thread, then the
# concurrency tests on their own (the ones most likely to show a race), then
# the rest of the suite. Any report stops its test (halt_on_error) and fails
# the run.
#   scripts/tsan.sh [BUILD_DIR [CMAKE_ARGS...]]     BUILD_DIR defaults to build-tsan
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
(($#)) && shift
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCR_SANITIZE=thread "$@" >/dev/null
cmake --build "$dir" -j "$jobs"

# A hung test (a deadlock, or a report that cannot finish) fails by timeout
# rather than holding CI for ctest's default 25 minutes.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
run_ctest() { ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "$@"; }

echo "=== concurrency tests under ThreadSanitizer"
run_ctest --no-tests=error -R '^Concurrency\.'
echo "=== remaining tests under ThreadSanitizer"
run_ctest -LE no-sanitizer -E '^Concurrency\.'
