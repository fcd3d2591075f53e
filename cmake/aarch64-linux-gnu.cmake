# Cross build for 64-bit Arm with Debian's cross compiler (g++-aarch64-linux-gnu);
# the programs built run under qemu-user where it is installed, so ctest
# runs the tests of the target as it runs native ones.
#   cmake -S . -B build-cross -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and packages of the target only: the host's would not link.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(VLCR_QEMU_AARCH64 qemu-aarch64)
if(VLCR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VLCR_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
