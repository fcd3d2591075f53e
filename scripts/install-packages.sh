#!/usr/bin/env bash
# Installs the Debian packages of the named groups of scripts/packages that
# are not installed yet, and does nothing when all are:
#   scripts/install-packages.sh GROUP...      (build, test, or a stage's name)
# As root it runs apt-get itself (one update, then one install); otherwise it
# uses sudo only where sudo needs no password, and else stops with the command
# to run. It never waits for a password or any other answer.
set -euo pipefail
list=$(cd "$(dirname "$0")" && pwd)/packages

wanted=()
for group in "$@"; do
  while read -r g package _; do
    [[ $g == "$group" && " ${wanted[*]} " != *" $package "* ]] && wanted+=("$package")
  done < <(sed 's/#.*//' "$list")
done

if ! command -v dpkg-query >/dev/null; then
  echo "note: not a Debian system; the build needs the equivalents of: ${wanted[*]}" >&2
  exit 0
fi
missing=()
for package in "${wanted[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == "install ok installed" ]] ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "installing Debian packages (for $*): ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
if [[ $(id -u) == 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true </dev/null 2>/dev/null; then
  as_root=(sudo -n env DEBIAN_FRONTEND=noninteractive)
else
  echo "These Debian packages are missing and installing them needs root. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  echo "and then this command again." >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq </dev/null
"${as_root[@]}" "${install[@]}" </dev/null
