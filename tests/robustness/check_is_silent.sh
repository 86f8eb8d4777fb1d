#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kesp-check must say nothing about what kesp runs cleanly: every example
# and end-to-end case of kesp whose expected exit code is 0 is checked with
# the same arguments, in its own folder, and must give exit code 0 and no
# output. A case that shows a slip on purpose (or whose transform writes
# warnings itself) holds what kesp-check must say about it in
# "check.expected", and exit code 1 goes with it.
set -uo pipefail
check=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
count=0
while IFS= read -r args; do
  dir=$(dirname "$args")
  [[ -f $dir/tool ]] && continue
  exit_code=$(cat "$dir/expected.exit" 2>/dev/null || echo 0)
  [[ $exit_code == 0 ]] || continue
  mapfile -t argv <"$args"
  # An option alone, where no file of its name exists, is kesp's option
  # and kesp-check's: there is nothing to check.
  if [[ ${#argv[@]} == 1 && ${argv[0]} =~ ^(--help|-h|--version)$ ]]; then
    named=0
    for f in "" .yaml .yml .kes; do [[ -e $dir/${argv[0]}$f ]] && named=1; done
    ((named)) || continue
  fi
  input=/dev/null
  [[ -f $dir/stdin ]] && input=$dir/stdin
  out=$(cd "$dir" && "$check" "${argv[@]}" <"$input" 2>&1)
  code=$?
  count=$((count + 1))
  expected=""
  want=0
  if [[ -f $dir/check.expected ]]; then
    expected=$(cat "$dir/check.expected")
    want=1
  fi
  if [[ $code != "$want" || $out != "$expected" ]]; then
    echo "--- ${dir#"$root"/} (exit $code, expected $want)"
    diff <(echo "$expected") <(echo "$out")
    failures=$((failures + 1))
  fi
done < <(find "$root/tests/cli" "$root/examples" -name args -not -path '*/check/*' | sort)
echo "$count cases checked, $failures not as expected"
((failures == 0))
