#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of completion/kesp.bash, called as bash calls it, in a
# folder of sample files: what it offers for each argument of kesp and
# kesp-check.
set -uo pipefail
script=$(realpath "$(dirname "$0")/../../completion/kesp.bash")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
mkdir sub
touch data.yaml other.yml gen.kes notes.txt sub/inner.yaml
# shellcheck source=../../completion/kesp.bash
. "$script"
failures=0
count=0

# expect WANT WORD... : completing the last WORD offers WANT (sorted, spaces
# between).
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local rule
  rule=$(complete -p "$1" 2>/dev/null) || { echo "completion: no completion for $1" >&2; failures=$((failures + 1)); return; }
  [[ $rule == *"-F _kesp_complete"* ]] || { echo "completion: $1 is completed by: $rule" >&2; failures=$((failures + 1)); return; }
  COMPREPLY=()
  _kesp_complete "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' ')
  count=$((count + 1))
  if [[ $got != "$want" ]]; then
    echo "completion: '$*' offers '$got', not '$want'" >&2
    failures=$((failures + 1))
  fi
}

expect "data.yaml other.yml sub" kesp ""
expect "-volp" kesp -
expect "--help --version -volp" kesp-check -
expect "--help --version" kesp-check --
expect "data.yaml" kesp d
expect "sub/inner.yaml" kesp sub/
expect "gen.kes sub" kesp data.yaml ""
expect "data.yaml other.yml sub" kesp -volp ""
expect "data.yaml other.yml sub" kesp-check -volp ""
expect "" kesp data.yaml gen.kes ""
expect "" kesp-check --version ""
# No .kes file under the word: every file is offered.
expect "notes.txt" kesp data.yaml n

if ((failures > 0)); then
  echo "completion: $failures of $count check(s) failed" >&2
  exit 1
fi
echo "completion: $count completions checked"
