#!/usr/bin/env bash
# The bash completion of amberlocker-vault, run in bash as the shell runs it: the words typed so far
# and what it offers. Usage: completion_test.sh <completion file>
set -euo pipefail
source "$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch vault.dat other.dat
failures=0
offers() {  # offers "<expected, sorted>" word...
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _amberlocker_vault
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ "$got" != "$expected" ]]; then
    echo "after '${COMP_WORDS[*]}': expected '$expected', got '$got'" >&2
    failures=$((failures + 1))
  fi
}
offers "--help --version check passwd reseal" amberlocker-vault ""
offers "passwd" amberlocker-vault pa
offers "--help --json --password-stdin" amberlocker-vault check --
offers "--help --password-stdin" amberlocker-vault passwd --
offers "--help --password-stdin" amberlocker-vault reseal --
offers "vault.dat" amberlocker-vault reseal --password-stdin v
offers "--json" amberlocker-vault check --password-stdin --j
offers "vault.dat" amberlocker-vault passwd --password-stdin v
offers "other.dat vault.dat" amberlocker-vault check ""
[[ $(complete -p amberlocker-vault) == "complete -F _amberlocker_vault amberlocker-vault" ]] || failures=$((failures + 1))
[[ $failures -eq 0 ]] && echo "completion: all cases offer what they should"
exit "$failures"
