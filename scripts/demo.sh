#!/usr/bin/env bash
# Builds everything and runs a short session on the two simulated boards of
# the shipped default configuration: no board, no root, nothing to set up.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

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
