#!/usr/bin/env bash
# scripts/install-packages.sh against a fake system: dpkg-query, apt-get, id
# and sudo are stand-ins on a PATH that holds nothing else, so nothing on
# this machine is installed or asked. Each case runs with no terminal and a
# time limit, so a script that waits for a password fails rather than hangs.
#   install_packages_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The script under test, with a small list of its own next to it.
mkdir "$work/scripts" "$work/bin"
cp "$source_dir/scripts/install-packages.sh" "$work/scripts/"
cat >"$work/scripts/packages" <<'LIST'
# a comment line
build  cmake
build  libcli11-dev   # a comment after a package
test   libgtest-dev
test   cmake
fuzz   clang
clang  clang
LIST

for tool in sed dirname sleep true; do ln -s "$(type -P $tool)" "$work/bin/$tool"; done
bash=$(command -v bash) timeout=$(command -v timeout)
# Installed packages: one a line in $FAKE/installed. Every apt-get call is
# logged with the user it ran as.
cat >"$work/bin/dpkg-query" <<FAKE
#!$bash
while read -r p; do [[ \$p == "\${@: -1}" ]] && { printf 'install ok installed'; exit 0; }; done <"\$FAKE/installed"
exit 1
FAKE
cat >"$work/bin/apt-get" <<FAKE
#!$bash
echo "uid=\${FAKE_UID} \$*" >>"\$FAKE/apt.log"
FAKE
cat >"$work/bin/id" <<FAKE
#!$bash
echo "\$FAKE_UID"
FAKE
# sudo: -n works when FAKE_SUDO=yes and fails as for a password otherwise;
# without -n it would prompt, so it waits past the case's time limit.
cat >"$work/bin/sudo" <<FAKE
#!$bash
[[ \$1 == -n ]] || { sleep 30; exit 1; }
shift
[[ \$FAKE_SUDO == yes ]] || { echo "sudo: a password is required" >&2; exit 1; }
[[ \$1 == env ]] && { shift; while [[ \$1 == *=* ]]; do export "\$1"; shift; done; }
FAKE_UID=0 exec "\$@"
FAKE

chmod +x "$work"/bin/*

# Cases: name | user id | sudo (yes, password, none) | installed | groups |
#        expected exit (0 or fail) | expected apt-get log (lines joined by ;)
cases=(
  "all present|1000|none|cmake libcli11-dev libgtest-dev|build test|0|"
  "root installs the missing ones once|0|none|cmake|build test|0|uid=0 update -qq;uid=0 install -y -qq --no-install-recommends libcli11-dev libgtest-dev"
  "a package of two groups comes once|0|none|cmake libcli11-dev libgtest-dev|fuzz clang|0|uid=0 update -qq;uid=0 install -y -qq --no-install-recommends clang"
  "sudo without a password|1000|yes||build|0|uid=0 update -qq;uid=0 install -y -qq --no-install-recommends cmake libcli11-dev"
  "sudo that asks for a password|1000|password|cmake|build|fail|"
  "no sudo|1000|none|cmake|build|fail|"
  "a stage with no packages of its own|1000|none|cmake libcli11-dev libgtest-dev|build test asan|0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name uid sudo installed groups want_exit want_log <<<"$row"
  export FAKE=$work/case
  rm -rf "$FAKE"; mkdir "$FAKE"
  printf '%s\n' $installed >"$FAKE/installed"
  : >"$FAKE/apt.log"
  [[ $sudo == none ]] && mv "$work/bin/sudo" "$work/sudo.off"
  FAKE_UID=$uid FAKE_SUDO=$sudo PATH=$work/bin "$timeout" 10 "$bash" "$work/scripts/install-packages.sh" $groups \
    </dev/null >"$FAKE/out" 2>&1
  status=$?
  [[ $sudo == none ]] && mv "$work/sudo.off" "$work/bin/sudo"
  log=$(paste -sd';' "$FAKE/apt.log")
  output=$(<"$FAKE/out")

  ((status == 124)) && { fail "$name: timed out (waited for an answer?)"; continue; }
  if [[ $want_exit == 0 ]]; then
    ((status == 0)) || fail "$name: exit $status: $output"
  else
    ((status != 0)) || fail "$name: exit 0 where it cannot install"
  fi
  [[ $log == "$want_log" ]] || fail "$name: apt-get calls '$log', expected '$want_log'"
  if [[ -z $want_log && $want_exit == 0 ]]; then
    [[ -z $output ]] || fail "$name: printed '$output' with nothing to install"
  fi
  if [[ -n $want_log ]]; then
    missing=${want_log##*--no-install-recommends }
    grep -qF "installing Debian packages (for $groups): $missing" <<<"$output" ||
      fail "$name: does not say what it installs: $output"
  fi
  if [[ $want_exit == fail ]]; then
    # The command a user can paste, naming exactly what is missing.
    grep -qxF "  sudo apt-get update && sudo apt-get install -y libcli11-dev" <<<"$output" ||
      fail "$name: does not print the command to run: $output"
  fi
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install-packages.sh: all cases pass"
