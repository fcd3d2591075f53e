#!/usr/bin/env bash
# Installs the current build into a fresh prefix and uses it as a user would:
# checks the installed files and the soname link, builds the shipped examples
# with pkg-config and with find_package(vlcr), and runs them (and the tools)
# against simulated boards from the installed vlcr-sim.
#   install_test.sh BUILD_DIR CC CXX [tools] [sim] [man]
# The words after CXX name what this build has, so what must be installed.
set -euo pipefail
build=$1 cc=$2 cxx=$3
shift 3
tools=no sim=no man=no
for word in "$@"; do
  case $word in tools) tools=yes ;; sim) sim=yes ;; man) man=yes ;; esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
must_exist() { for path; do [ -e "$prefix/$path" ] || fail "not installed: $path"; done; }
step() { echo "--- $*"; }

step "cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
libdir=lib
[ -e "$prefix/lib/libvlcr.so.1.0" ] || libdir=$(cd "$prefix" && dirname "$(find . -name libvlcr.so.1.0 | head -1)" | sed 's|^\./||')

step "installed files"
must_exist include/vlcr.h include/vlcr.hpp include/vlcr_board.hpp share/vlcr/boards/vlcr-sim.board \
  "$libdir/libvlcr.so.1.0" "$libdir/pkgconfig/vlcr.pc" \
  "$libdir/cmake/vlcr/vlcrConfig.cmake" "$libdir/cmake/vlcr/vlcrConfigVersion.cmake" \
  share/doc/vlcr/examples/CMakeLists.txt share/doc/vlcr/examples/Makefile \
  share/doc/vlcr/vlcr.md share/doc/vlcr/measurement.schema.json
[ "$(readlink "$prefix/$libdir/libvlcr.so")" = libvlcr.so.1.0 ] ||
  fail "libvlcr.so is not a link to libvlcr.so.1.0: $(ls -l "$prefix/$libdir/libvlcr.so" 2>&1)"
[ -f "$prefix/$libdir/libvlcr.so.1.0" ] && [ ! -L "$prefix/$libdir/libvlcr.so.1.0" ] ||
  fail "libvlcr.so.1.0 is not the library file itself"
soname=$(readelf -d "$prefix/$libdir/libvlcr.so.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvlcr.so.1.0 ] || fail "SONAME is '$soname', not libvlcr.so.1.0"
if [ $tools = yes ]; then
  must_exist bin/vlcr bin/vlcr-scpi lib/systemd/system/vlcr-scpi@.service share/vlcr/udev/70-vlcr.rules \
    share/bash-completion/completions/vlcr
fi
if [ $sim = yes ]; then
  must_exist bin/vlcr-sim bin/vlcr-trace share/vlcr/default.conf \
    "$libdir/vlcr/libvlcr-sim.so" "$libdir/vlcr/libvlcr-trace.so" "$libdir/vlcr/libvlcr-standin.so"
fi
if [ $man = yes ]; then
  [ $tools = yes ] && must_exist share/man/man1/vlcr.1 share/man/man1/vlcr-scpi.1
  [ $sim = yes ] && must_exist share/man/man1/vlcr-sim.1 share/man/man1/vlcr-trace.1
fi

step "guides"
# The manual pages point to the installed guides, which must be there.
must_exist share/doc/vlcr/simulator.md share/doc/vlcr/configuration.md
for page in "$prefix"/share/man/man1/*.1; do
  [ -e "$page" ] || continue
  # roff breaks a word with \& where a dot would end a sentence.
  for guide in $(sed 's/\\&//g' "$page" | grep -o 'share/doc/vlcr/[A-Za-z_.-]*\.md' | sort -u); do
    [ -e "$prefix/$guide" ] || fail "$(basename "$page") points to $guide, which is not installed"
  done
done

# Programs find libvlcr through their run path, as on a station: no library
# path in the environment, and nothing may pick up the build tree or another
# installed copy.
unset LD_LIBRARY_PATH LD_PRELOAD VLCR_SIM_CONFIG VLCR_SIM_FAULTS VLCR_TRACE
export VLCR_SIM_STATE_DIR=$work/state

step "examples with pkg-config"
cp -r "$prefix/share/doc/vlcr/examples" "$work/make"
pc_prefix=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --variable=prefix vlcr)
[ "$(realpath "$pc_prefix")" = "$(realpath "$prefix")" ] || fail "pkg-config gives prefix $pc_prefix"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
make -s -C "$work/make" CC="$cc" CXX="$cxx" CFLAGS="-O2 -Wall -Wextra -Werror" CXXFLAGS="-O2 -Wall -Wextra -Werror" \
  LDFLAGS="-Wl,-rpath,$(pkg-config --variable=libdir vlcr)" || fail "make of the examples"
unset PKG_CONFIG_PATH

step "examples with find_package(vlcr)"
if cmake -S "$prefix/share/doc/vlcr/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror \
     >"$work/cmake.log" 2>&1 &&
   cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
  grep -q "vlcr_DIR:PATH=$prefix/$libdir/cmake/vlcr" "$work/cmake/CMakeCache.txt" ||
    fail "find_package(vlcr) found $(grep vlcr_DIR "$work/cmake/CMakeCache.txt")"
else
  cat "$work/cmake.log"
  fail "CMake build of the examples"
fi
for program in "$work"/make/list_and_measure "$work"/make/measure "$work"/cmake/list_and_measure "$work"/cmake/measure; do
  [ -x "$program" ] || continue
  readelf -d "$program" | grep -q 'NEEDED.*\[libvlcr.so.1.0\]' || fail "$program does not need libvlcr.so.1.0"
done

if [ $sim = yes ]; then
  step "installed vlcr-sim"
  "$prefix/bin/vlcr-sim" --check >"$work/check.out" || fail "vlcr-sim --check"
  grep -qx "configuration $(realpath "$prefix/share/vlcr/default.conf")" "$work/check.out" ||
    fail "vlcr-sim does not use the installed default.conf: $(head -1 "$work/check.out")"
  preload=$("$prefix/bin/vlcr-sim" /bin/sh -c 'echo "$LD_PRELOAD"')
  for library in libvlcr-standin.so libvlcr-sim.so; do
    [[ " $preload " == *" $(realpath "$prefix/$libdir/vlcr/$library") "* ]] ||
      fail "vlcr-sim does not preload the installed $library: LD_PRELOAD=$preload"
  done
  run() { # EXPECTED-TEXT COMMAND...: runs COMMAND, which must succeed and print EXPECTED-TEXT
    local expected=$1 output; shift
    if output=$("$@" 2>&1) && grep -q -- "$expected" <<<"$output"; then return; fi
    fail "$* printed:"$'\n'"$output"
  }
  [ -x "$work/make/list_and_measure" ] &&
    run "channel 0: C = " "$prefix/bin/vlcr-sim" "$work/make/list_and_measure" SIM0
  [ -x "$work/cmake/measure" ] && run "" "$prefix/bin/vlcr-sim" "$work/cmake/measure" SIM1 1 2
  # Without the run path the loader cannot find libvlcr here, and vlcr-sim
  # says so before the program starts, with the fix.
  if "$cc" -o "$work/no_rpath" "$work/make/list_and_measure.c" -I"$prefix/include" -L"$prefix/$libdir" -lvlcr; then
    status=0
    output=$("$prefix/bin/vlcr-sim" "$work/no_rpath" SIM0 2>&1) || status=$?
    [ $status = 127 ] && grep -q "does not find libvlcr.so.1.0" <<<"$output" && grep -qF -- "-Wl,-rpath," <<<"$output" ||
      fail "vlcr-sim on a program that cannot load libvlcr (exit $status):"$'\n'"$output"
  else
    fail "the example without a run path does not build"
  fi
  if [ $tools = yes ]; then
    run "SIM1" "$prefix/bin/vlcr-sim" "$prefix/bin/vlcr" list
    # The installed tool finds the installed description of the simulated boards.
    run "level          2  (1 V)" "$prefix/bin/vlcr-sim" "$prefix/bin/vlcr" get SIM0 0
    run "LCR_IOC_SINGLE_C_MEASURE" "$prefix/bin/vlcr-trace" --sim -- "$prefix/bin/vlcr" measure SIM0 0
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree works"
