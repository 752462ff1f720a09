#!/usr/bin/env bash
# Every program the tests, benchmarks and scripts start must come from a Debian package that
# scripts/setup installs (or one such a package depends on, or one every Debian system has), so a
# new machine set up by it runs them all. The programs the tests and benchmarks start are read from
# their sources; those the Makefile and scripts run are listed here, by the setup group that
# provides them. Programs of the optional groups are checked where they are installed.
#   programs_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?source folder}" && pwd)

# Programs started by name or path from the tests' and benchmarks' JavaScript and C++.
started_programs() {
  grep -rhoE "(spawn|spawnSync|execFile|execFileSync)\(\s*['\"][^'\"]+['\"]" \
    --include='*.mjs' --include='*.js' "$src/tests" "$src/bench" | sed -E "s/.*\(\s*['\"]//; s/['\"]$//"
  grep -rhoE "(spawn\(\{|execl?p?\()\"[^\"]+\"" --include='*.cpp' --include='*.h' "$src/tests" "$src/bench" |
    sed -E 's/.*\(\{?"//; s/"$//'
  grep -rhoE "['\"]/usr/s?bin/[A-Za-z0-9._+-]+['\"]" --include='*.mjs' --include='*.js' --include='*.cpp' \
    "$src/tests" "$src/bench" | tr -d "'\""
}

# group:program for the Makefile's and the scripts' own tools.
declared=(
  default:cmake default:ctest default:ninja default:git default:node default:npm default:npx
  lint:clang-format tidy:run-clang-tidy-16
  fuzz:clang-16 fuzz:clang++-16 fuzz:/usr/lib/llvm-16/bin/llvm-symbolizer
  fresh:debootstrap fresh:chroot fresh:findmnt fresh:mount fresh:umount
  default:apt-cache default:apt-get default:dpkg-deb default:unshare
)

entries=()
while IFS= read -r program; do
  case "$program" in
    ./* | "") ;; # the project's own executables
    *) entries+=("default:$program") ;;
  esac
done < <(started_programs | sort -u)
((${#entries[@]})) || { echo "FAIL: no program found started by the tests' sources; the search here is out of date"; exit 1; }
entries+=("${declared[@]}")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every installed package: whether every Debian system has it, and what it depends on directly.
declare -A base depends
while IFS=$'\t' read -r package essential priority deps; do
  [ "$essential" = yes ] || [ "$priority" = required ] && base[$package]=1
  depends[$package]=$deps
done < <(dpkg-query -W -f='${Package}\t${Essential}\t${Priority}\t${Depends}, ${Pre-Depends}\n')

# The packages each group lets setup install, with the packages they depend on directly.
declare -A allowed
for group in default lint tidy fuzz fresh; do
  args=()
  [ "$group" = default ] || args=("$group")
  for package in $(bash "$src/scripts/setup" --list "${args[@]}"); do
    allowed["$group:$package"]=1
    deps=${depends[$package]:-}
    IFS=',' read -ra parts <<<"${deps//|/,}"
    for d in "${parts[@]}"; do
      d=${d%%(*}
      d=${d//[[:space:]]/}
      [ -n "$d" ] && allowed["$group:${d%:any}"]=1
    done
  done
done

# Where each program is, and every name dpkg may know that file by (the link, its target, and the
# same under a merged /usr).
# A program found under /usr/local shadows the Debian one on this machine only; a new machine set up
# by scripts/setup runs the one from the package, so that is the one looked for first.
resolve() {
  local name=$1 dir
  case "$name" in /*) echo "$name"; return ;; esac
  local IFS=:
  for dir in $PATH; do
    case "$dir" in /usr/local/*) continue ;; esac
    [ -x "$dir/$name" ] && { echo "$dir/$name"; return; }
  done
  command -v "$name" 2>/dev/null || true
}
declare -A path_of
candidates=()
for entry in "${entries[@]}"; do
  program=${entry#*:}
  [ -n "${path_of[$program]:-}" ] && continue
  path=$(resolve "$program")
  [ -n "$path" ] && [ -x "$path" ] || continue
  path_of[$program]=$path
  for p in "$path" "$(readlink -f "$path")"; do
    candidates+=("$p")
    case "$p" in /usr/bin/* | /usr/sbin/* | /usr/lib/*) candidates+=("${p#/usr}") ;; esac
  done
done
declare -A owner_of
while IFS= read -r line; do
  owner_of[${line#*: }]=${line%%: *}
done < <(dpkg-query -S "${candidates[@]}" 2>/dev/null | grep -v ', ')
owner() {
  local path=$1 real
  real=$(readlink -f "$path")
  package=""
  for p in "$real" "${real#/usr}" "$path" "${path#/usr}"; do
    [ -n "${owner_of[$p]:-}" ] && { package=${owner_of[$p]%%:*}; return; }
  done
}
checked=0
for entry in "${entries[@]}"; do
  group=${entry%%:*}
  program=${entry#*:}
  path=${path_of[$program]:-}
  if [ -z "$path" ]; then
    [ "$group" = default ] && fail "$program is not installed: scripts/setup does not install it"
    continue
  fi
  owner "$path"
  if [ -z "$package" ]; then
    # Node may come with the machine rather than from Debian; setup checks its version instead.
    case "$program" in node | npm | npx) continue ;; esac
    fail "$program ($path) belongs to no Debian package"
    continue
  fi
  checked=$((checked + 1))
  [ -n "${allowed[$group:$package]:-}" ] || [ -n "${base[$package]:-}" ] && continue
  where="scripts/setup"
  [ "$group" = default ] || where="scripts/setup $group"
  fail "$program comes from $package, which $where does not install"
done

echo "$checked programs checked"
((failures == 0))
