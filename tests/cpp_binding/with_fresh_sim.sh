#!/bin/sh
# Runs a program under vlcr-sim with boards of its own: a fresh state directory and trace, removed
# when the program ends.   with_fresh_sim.sh VLCR-SIM [SIM-OPTIONS] -- PROGRAM [ARGS...]
sim=$1
shift
state=$(mktemp -d) || exit 1
"$sim" --state-dir "$state" --trace="$state/trace" "$@"
status=$?
rm -rf "$state"
exit $status
