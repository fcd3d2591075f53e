#!/bin/sh
# Runs a program under vlcr-sim with boards of its own: a fresh state directory and trace, removed
# when the program ends.   with_fresh_sim.sh VLCR-SIM [SIM-OPTIONS] -- PROGRAM [ARGS...]
sim=$1
shift
# vlcr-sim preloads the stand-in ahead of the program, and so ahead of the sanitizer runtime that a
# sanitized build links; discovery runs through here as well, so the option is set here.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
state=$(mktemp -d) || exit 1
"$sim" --state-dir "$state" --trace="$state/trace" "$@"
status=$?
rm -rf "$state"
exit $status
