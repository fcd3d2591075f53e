#!/usr/bin/env bash
# The library and its tests built for aarch64 with Debian's cross compiler,
# so that the block layouts checked at compile time hold on a second
# architecture, and the tests run under qemu-user where it is installed.
#   scripts/cross.sh [BUILD_DIR]       BUILD_DIR defaults to build-cross
# GoogleTest for the target is built once from the sources Debian ships
# with libgtest-dev (/usr/src/googletest), into BUILD_DIR/googletest.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-cross}
jobs=${JOBS:-$(nproc)}
toolchain=$PWD/cmake/aarch64-linux-gnu.cmake
gtest=$PWD/$dir/googletest

if [[ ! -e $gtest/prefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/prefix" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

# Header-only packages of the host serve the target as they are; they are
# offered through a root of their own, since the target's root holds only
# the target's libraries. Each: its CMake package folder, its include folder.
headers=$PWD/$dir/header-only
mkdir -p "$headers/usr/share/cmake" "$headers/usr/include"
for package in nlohmann_json:nlohmann; do
  ln -sfn "/usr/share/cmake/${package%%:*}" "$headers/usr/share/cmake/${package%%:*}"
  ln -sfn "/usr/include/${package##*:}" "$headers/usr/include/${package##*:}"
done

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$gtest/prefix;$headers" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCR_WERROR=ON -DVLCR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j "$jobs"

if ! command -v qemu-aarch64 >/dev/null; then
  echo "cross: built for aarch64; qemu-aarch64 (qemu-user) is not installed, so the tests are not run"
  exit 0
fi
# Left out under the emulator, for what qemu-user does rather than the code:
# it answers an ioctl it does not know with ENOSYS before the kernel sees it,
# and a program that a case starts runs on the host, without qemu.
emulator_limits='^StandinTest\.(NodeOpensCanBeRefusedAndClosedDescriptorsAreNoLongerNodes|PassThroughReachesTheRealDescriptor|LibraryOverDevNullWithOnlyOpenAndCloseAnswered|PreloadedIntoAnotherProgramItServesTheFileNamedByTheEnvironment)$'
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E "$emulator_limits"
