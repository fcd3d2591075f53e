#!/usr/bin/env bash
# Builds what it shows and the README uses next (the library, the stand-in,
# the simulator, the tracer and the vlcr tool; no tests) and runs a short
# session on the two simulated boards of the shipped default configuration:
# no board, no root. It first installs the Debian packages the build needs
# and lacks (scripts/packages). JOBS=N caps the build's parallelism (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build
# Release: without debug information the build takes a third less time
# (scripts/test.sh builds and tests this type too, and puts `build` back to
# RelWithDebInfo for its own run).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVLCR_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target vlcr-programs >/dev/null

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
sim() { build/sim/vlcr-sim --state-dir "$state" -- "$@"; }
show() { printf '\n$ vlcr %s\n' "$*"; sim build/tools/vlcr/vlcr "$@" 2>&1; }

show list
show set SIM0 0 frequency=1kHz
show get SIM0 0
show measure SIM0 0 -n 5
# A value the board refuses: the driver's code and the library's message.
show set SIM0 0 frequency=7 || echo "(exit status $?)"
