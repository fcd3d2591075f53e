#!/usr/bin/env bash
# The library's ABI against the stored baseline abi/libvlcr.abi.
#   scripts/abi.sh check LIBRARY   fails on an incompatible change
#   scripts/abi.sh update LIBRARY  rewrites the baseline (a deliberate step)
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
    # abidiff: bit 0 error, bit 1 usage, bit 2 change, bit 3 incompatible change.
    if (( rc & 11 )); then
      echo "The ABI of $library is not compatible with abi/libvlcr.abi (abidiff $rc)." >&2
      echo "If the change is intended, run: scripts/abi.sh update $library" >&2
      exit 1
    fi
    (( rc & 4 )) && echo "compatible ABI change against the baseline; consider scripts/abi.sh update"
    exit 0 ;;
  *) echo "usage: $0 check|update LIBRARY" >&2; exit 2 ;;
esac
