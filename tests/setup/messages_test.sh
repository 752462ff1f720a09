#!/usr/bin/env bash
# When scripts/setup may not install the missing packages itself (no root, and sudo missing or not
# usable without a terminal to ask on), it installs nothing and prints the apt-get line to run as
# root, without the recommended packages. The machine is faked: every package is missing, the user
# is not root, and sudo (where there is one) refuses to run without a password.
#   messages_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?source folder}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that nothing it might do reaches the source tree.
mkdir -p "$work/repo/scripts"
cp "$src/scripts/setup" "$work/repo/scripts/setup"

fake() {
  printf '#!/bin/sh\n%s\n' "$2" >"$1"
  chmod +x "$1"
}

failures=0
# name, whether there is a sudo
for case in "sudo-refuses 1" "no-sudo 0"; do
  read -r name with_sudo <<<"$case"
  bin="$work/$name/bin"
  mkdir -p "$bin"
  for tool in bash sh dirname grep sort cat cmp cp; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  calls="$work/$name/calls"
  fake "$bin/id" 'echo 1000'
  fake "$bin/dpkg-query" 'exit 1'
  fake "$bin/node" 'echo 18.20.4'
  fake "$bin/npm" 'exit 0'
  fake "$bin/apt-get" "echo apt-get \"\$*\" >>'$calls'; exit 0"
  ((with_sudo)) && fake "$bin/sudo" "echo sudo \"\$*\" >>'$calls'; [ \"\$*\" = '-n true' ] || exit 0; exit 1"
  out=$(cd "$work" && PATH="$bin" bash "$work/repo/scripts/setup" </dev/null 2>&1)
  status=$?
  problems=()
  [ "$status" -ne 0 ] || problems+=("setup succeeded")
  grep -qE '^  apt-get install --no-install-recommends build-essential .*x11-utils' <<<"$out" ||
    problems+=("no apt-get install --no-install-recommends line to run as root")
  if grep -v '^sudo -n true$' "$calls" 2>/dev/null | grep -q .; then
    problems+=("it ran: $(grep -v '^sudo -n true$' "$calls" | tr '\n' ';')")
  fi
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAIL $name: ${problems[*]}"
    sed 's/^/    /' <<<"$out"
  fi
done
((failures == 0))
