#!/usr/bin/env bash
# The library's ABI against the stored baseline abi/libvlcr.abi.
#   scripts/abi.sh check LIBRARY   fails on any change of the exported interface
#   scripts/abi.sh update LIBRARY  rewrites the baseline (a deliberate step)
# The ABI of libvlcr.so.1.0 is frozen: a change that abidiff calls compatible
# (a parameter narrowed, a function added) fails as an incompatible one does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=$1 library=$2
baseline=$top/abi/libvlcr.abi
case $mode in
  update)
    abidw --headers-dir "$top/include" --no-corpus-path --out-file "$baseline" "$library"
    echo "baseline written to $baseline" ;;
  check)
    set +e
    abidiff --headers-dir2 "$top/include" "$baseline" "$library"
    rc=$?
    set -e
    # abidiff: bit 0 error, bit 1 usage, bit 2 change, bit 3 incompatible
    # change; any of them fails.
    if ((rc)); then
      echo "The exported interface of $library differs from abi/libvlcr.abi (abidiff $rc)." >&2
      echo "If the change is intended, run: scripts/abi.sh update $library" >&2
      exit 1
    fi
    exit 0 ;;
  *) echo "usage: $0 check|update LIBRARY" >&2; exit 2 ;;
esac
