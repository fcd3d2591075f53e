#!/usr/bin/env bash
# The README's C, C++ and Python examples, cut out of README.md as they
# stand, built against the built library and run on a simulated board; and
# the README's list of Debian packages against scripts/packages.
#   readme_test.sh SOURCE_DIR CC CXX LIBRARY VLCR_SIM [PYTHON]
set -uo pipefail
src=$1 cc=$2 cxx=$3 library=$4 sim=$5 python=${6:-}
readme=$src/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The first block of the README fenced as LANGUAGE.
snippet() { awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } inside && /^```/ { exit } inside' "$readme"; }
# Runs a program on a fresh simulated board; it must succeed and print a reading.
run() { # NAME COMMAND...
  local name=$1 output; shift
  if ! output=$("$sim" --state-dir "$work/state-$name" -- "$@" 2>&1); then
    fail "the $name example fails under vlcr-sim:"$'\n'"$output"
  elif ! grep -qE '[0-9]' <<<"$output"; then
    fail "the $name example prints no reading: $output"
  fi
}

libdir=$(dirname "$library")
flags=(-Wall -Wextra -Werror -I"$src/include")
link=("$library" -Wl,-rpath,"$libdir")
snippet c >"$work/app.c"
snippet cpp >"$work/app.cpp"
for file in app.c app.cpp; do [[ -s $work/$file ]] || fail "README.md has no ${file#app.} example"; done
"$cc" -std=c99 "${flags[@]}" -o "$work/app-c" "$work/app.c" "${link[@]}" && run C "$work/app-c" ||
  fail "the C example does not build as written"
"$cxx" -std=c++17 "${flags[@]}" -o "$work/app-cpp" "$work/app.cpp" "${link[@]}" && run C++ "$work/app-cpp" ||
  fail "the C++ example does not build as written"
if [[ -n $python ]]; then
  snippet python >"$work/app.py"
  PYTHONPATH=$src/python VLCR_LIBRARY=$library run Python "$python" "$work/app.py"
fi

# Requirements: each bullet "- LABEL: PACKAGE..." names its groups in
# backquotes (or is the group's name), and lists exactly that group's packages.
declare -A listed documented
while read -r group package _; do
  [[ -n $group ]] && listed[$group]+=" $package"
done < <(sed 's/#.*//' "$src/scripts/packages")
while IFS= read -r line; do
  label=${line%%:*} label=${label#- } packages=${line#*: }
  groups=$(grep -o '`[a-z0-9-]*`' <<<"$label" | tr -d '`')
  for group in ${groups:-$label}; do documented[$group]+=" $packages"; done
done < <(sed -n '/^## Requirements$/,/^## [^R]/p' "$readme" | grep '^- ')
words() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -u | paste -sd' '; }
for group in $(printf '%s\n' "${!listed[@]}" "${!documented[@]}" | sort -u); do
  [[ $(words "${listed[$group]:-}") == "$(words "${documented[$group]:-}")" ]] ||
    fail "packages of '$group': scripts/packages has '$(words "${listed[$group]:-}")'," \
      "README.md's Requirements '$(words "${documented[$group]:-}")'"
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "README examples and package list hold"
