#!/usr/bin/env bash
# Runs the GoogleTest cases of a build under valgrind memcheck, leaks included,
# each case in a process of its own as ctest runs it, several at a time.
#   scripts/valgrind.sh BUILD_DIR
# Only GoogleTest cases are taken (ctest tests whose command passes
# --gtest_filter): scripts, Python tests and programs started by a case are
# left to the other stages. Logs of failing cases stay in BUILD_DIR/valgrind.
# Exit status: 0 when every case passed with no memcheck error and no
# definite or indirect leak, 1 otherwise.
set -euo pipefail
build=${1:?usage: scripts/valgrind.sh BUILD_DIR}
build=$(cd "$build" && pwd)
jobs=${VLCR_VALGRIND_JOBS:-${JOBS:-$(nproc)}}
command -v valgrind >/dev/null || { echo "valgrind: not installed" >&2; exit 1; }

logs=$build/valgrind
rm -rf "$logs"
mkdir -p "$logs/cases"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json"

# ctest's list as one shell script per case (cmake reads JSON; no other tool
# is assumed). Every word is single-quoted for the shell.
cat >"$work/cases.cmake" <<'EOF'
function(quoted out text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()
file(READ "${json}" text)
string(JSON count LENGTH "${text}" tests)
math(EXPR last "${count} - 1")
set(index 0)
foreach(i RANGE ${last})
  # Each test's own object, so that the many look-ups below parse little.
  string(JSON test GET "${text}" tests ${i})
  string(JSON name GET "${test}" name)
  string(JSON nargs ERROR_VARIABLE no_command LENGTH "${test}" command)
  if(no_command)
    continue()
  endif()
  math(EXPR last_arg "${nargs} - 1")
  set(words "")
  set(gtest OFF)
  foreach(a RANGE ${last_arg})
    string(JSON arg GET "${test}" command ${a})
    if(arg MATCHES "^--gtest_filter=")
      set(gtest ON)
    endif()
    quoted(arg "${arg}")
    string(APPEND words " ${arg}")
  endforeach()
  if(NOT gtest)
    continue()
  endif()
  set(dir ".")
  set(env "")
  set(disabled OFF)
  string(JSON nprops ERROR_VARIABLE no_props LENGTH "${test}" properties)
  if(NOT no_props AND nprops GREATER 0)
    math(EXPR last_prop "${nprops} - 1")
    foreach(p RANGE ${last_prop})
      string(JSON pname GET "${test}" properties ${p} name)
      if(pname STREQUAL "WORKING_DIRECTORY")
        string(JSON dir GET "${test}" properties ${p} value)
      elseif(pname STREQUAL "DISABLED")
        string(JSON disabled GET "${test}" properties ${p} value)
      elseif(pname STREQUAL "ENVIRONMENT")
        string(JSON nenv LENGTH "${test}" properties ${p} value)
        math(EXPR last_env "${nenv} - 1")
        foreach(e RANGE ${last_env})
          string(JSON setting GET "${test}" properties ${p} value ${e})
          quoted(setting "${setting}")
          string(APPEND env " ${setting}")
        endforeach()
      endif()
    endforeach()
  endif()
  if(disabled)
    continue()
  endif()
  quoted(dir "${dir}")
  string(LENGTH "0000${index}" width)
  math(EXPR from "${width} - 5")
  string(SUBSTRING "0000${index}" ${from} 5 number)
  file(WRITE "${out}/${number}.name" "${name}\n")
  file(WRITE "${out}/${number}.sh" "cd ${dir} && exec env${env} \"$@\"${words}\n")
  math(EXPR index "${index} + 1")
endforeach()
EOF
mkdir "$work/cases"
cmake -Djson="$work/tests.json" -Dout="$work/cases" -P "$work/cases.cmake"
total=$(find "$work/cases" -name '*.sh' | wc -l)
((total)) || { echo "valgrind: no GoogleTest cases in $build" >&2; exit 1; }

# One case: its script with valgrind in front, a log, and a result file.
run_case() {
  local script=$1 base=${1%.sh} status=0
  timeout 600 bash "$script" valgrind -q --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --error-exitcode=1 --num-callers=30 >"$base.log" 2>&1 || status=$?
  echo "$status" >"$base.status"
}
export -f run_case

echo "valgrind memcheck: $total GoogleTest cases of $build, $jobs at a time"
start=$SECONDS
find "$work/cases" -name '*.sh' -print0 | sort -z | xargs -0 -n1 -P "$jobs" bash -c 'run_case "$0"'

failed=0
for status_file in "$work"/cases/*.status; do
  base=${status_file%.status}
  status=$(<"$status_file")
  ((status == 0)) && continue
  failed=$((failed + 1))
  name=$(<"$base.name")
  log=$logs/cases/$(echo "$name" | tr '/' '_').log
  cp "$base.log" "$log"
  case $status in
    124) why="timed out" ;;
    *) why="exit $status" ;;
  esac
  echo "FAILED: $name ($why; log $log)"
  # The valgrind report or the test's own failure, in short.
  grep -E '^==[0-9]+== (Invalid|Conditional|Use of|Mismatched|.*definitely lost|.*indirectly lost|Syscall param)|Failure$|FAILED' \
    "$base.log" | head -5 | sed 's/^/    /' || true
done
missing=$((total - $(find "$work/cases" -name '*.status' | wc -l)))

echo "valgrind memcheck: $((total - failed - missing)) of $total cases clean, $failed failed," \
  "$missing not run ($((SECONDS - start)) s)"
((failed == 0 && missing == 0))
