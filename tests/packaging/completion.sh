#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of completion/kesp.bash, called as bash calls it, in a
# folder of sample files: what it offers for each argument of kesp and
# kesp-check. The argument, if any, is the kesp-check to ask for its classes.
set -uo pipefail
script=$(realpath "$(dirname "$0")/../../completion/kesp.bash")
# kesp-check, when given, goes on the PATH: the classes of --no-warn are
# what its --help lists.
check=${1:+$(realpath "$1")}
[[ -n $check ]] && PATH=$(dirname "$check"):$PATH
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
expect "--format --help --max-per-class --no-warn --version -volp" kesp-check -
expect "--format --help --max-per-class --no-warn --version" kesp-check --
# kesp-check's options, with their values, before the files or among them.
expect "gnu json sarif" kesp-check --format ""
expect "sarif" kesp-check --format s
expect "" kesp-check --max-per-class ""
expect "--format --max-per-class --no-warn -volp" kesp-check --format json -
expect "data.yaml other.yml sub" kesp-check --max-per-class 0 -volp ""
expect "gen.kes sub" kesp-check --format=json data.yaml ""
expect "gen.kes sub" kesp-check data.yaml --no-warn tab ""
expect "" kesp-check --no-warn tab data.yaml gen.kes ""
# The classes come from kesp-check --help, when kesp-check is there.
if [[ -n $check ]]; then
  expect "trailing-blank" kesp-check --no-warn tr
  expect "kes-name kes-warning" kesp-check --format gnu --no-warn kes-
fi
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
