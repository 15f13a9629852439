#!/usr/bin/env bash
# Vaults made on Linux open in amberlocker-vault.exe under wine, and what it writes opens on Linux:
# the vaults of the openssl command line alone (tests/vault/fixtures, the format's reader outside
# the program, to which the Linux tests hold the Linux program too) are checked, resealed and given
# a new password by the Windows program, and what it wrote is opened by that reader again.
# Usage: cross_system_test.sh <wine> <amberlocker-vault.exe> <fixtures folder>
set -euo pipefail
wine=$1 tool=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
label="AmberLocker vault sealed with integrity, v1"
status=0
fail() { echo "FAILED: $*" >&2; status=1; }
run() { "$wine" "$tool" "$@"; }

cp "$fixtures/create_shaped.vault" vault.dat
password="correct horse battery staple"
record=$(cat "$fixtures/create_shaped_record.json")

out=$(printf '%s\n' "$password" | run check --password-stdin)
[[ $out == *"integrity: none"* && $out == *"0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be"* ]] || fail "check: $out"

printf '%s\n' "$password" | run reseal --password-stdin 2>/dev/null || fail "reseal exited $?"
plaintext=$(bash "$fixtures/open-known-vault.sh" vault.dat "$password" "$label" 2>report) || fail "the resealed vault"
[[ $plaintext == "$record" ]] || fail "the resealed vault holds another record: $plaintext"
[[ $(tail -n 1 report) == "integrity: verified" ]] || fail "the resealed vault: $(cat report)"

printf '%s\nWindows password\nWindows password\n' "$password" | run passwd --password-stdin 2>/dev/null ||
  fail "passwd exited $?"
plaintext=$(bash "$fixtures/open-known-vault.sh" vault.dat "Windows password" "$label" 2>report) ||
  fail "the vault after passwd"
[[ $plaintext == "$record" ]] || fail "after passwd the vault holds another record: $plaintext"
[[ $(tail -n 1 report) == "integrity: verified" ]] || fail "the vault after passwd: $(cat report)"

cp "$fixtures/create_shaped_sealed.vault" vault.dat
out=$(printf '%s\n' "$password" | run check --json --password-stdin)
[[ $out == '{"address": "0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be", "created": 1765432100, "integrity": "verified"}' ]] ||
  fail "check --json: $out"
exit $status
