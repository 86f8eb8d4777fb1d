#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents show their checked cases as they are: every code block
# marked <!-- file: PATH --> shows PATH exactly, one marked
# <!-- part: PATH --> shows lines that follow one another in PATH (all
# indented by the same amount there, as inside a function), and one marked
# <!-- args: CASE_DIR --> is "kesp" and the case's arguments, or the program
# that the case's "tool" file names (kesp-check) and its arguments; every
# case under tests/cli/docs is shown somewhere. Paths are taken from the
# root of the tree (the argument, or the folder above tests/). Run by ctest
# and by .ci/consumer.
set -uo pipefail
cd "${1:-$(dirname "$0")/../..}" || exit 2
failures=0
fail() {
  echo "doc blocks: $*" >&2
  failures=$((failures + 1))
}

# Whether the lines of the block $2 follow one another in the file $1, each
# after the same indentation (blank lines stay blank).
has_part() {
  local -a lines wanted
  mapfile -t lines <"$1"
  mapfile -t wanted <<<"${2%$'\n'}"
  local i j indent
  for ((i = 0; i + ${#wanted[@]} <= ${#lines[@]}; i++)); do
    [[ ${lines[i]} == *"${wanted[0]}" ]] || continue
    indent=${lines[i]%"${wanted[0]}"}
    [[ $indent =~ ^\ *$ ]] || continue
    for ((j = 1; j < ${#wanted[@]}; j++)); do
      if [[ -z ${wanted[j]} ]]; then
        [[ -z ${lines[i + j]} ]] || break
      else
        [[ ${lines[i + j]} == "$indent${wanted[j]}" ]] || break
      fi
    done
    ((j == ${#wanted[@]})) && return 0
  done
  return 1
}

check_doc() {
  local doc=$1 line state=text kind="" path="" block="" expected tool
  while IFS= read -r line || [[ -n $line ]]; do
    case $state in
      text)
        if [[ $line =~ ^'<!-- '(file|part|args)': '([^ ]+)' -->'$ ]]; then
          kind=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]} state=marked
        fi ;;
      marked)
        if [[ $line == '```'* ]]; then state=block block=""
        else fail "$doc: no code block after the marker for $path"; state=text; fi ;;
      block)
        if [[ $line != '```' ]]; then block+=$line$'\n'; continue; fi
        state=text
        if [[ $kind == file ]]; then
          [[ -f $path ]] || { fail "$doc: $path does not exist"; continue; }
          printf '%s' "$block" | cmp -s - "$path" || fail "$doc: the block for $path differs from the file"
        elif [[ $kind == part ]]; then
          [[ -f $path ]] || { fail "$doc: $path does not exist"; continue; }
          has_part "$path" "$block" || fail "$doc: the block marked as a part of $path is not in the file"
        else
          [[ -f $path/args ]] || { fail "$doc: $path/args does not exist"; continue; }
          tool=kesp
          [[ -f $path/tool ]] && tool=$(head -n 1 "$path/tool")
          expected="$tool $(paste -sd' ' "$path/args")"$'\n'
          [[ $block == "$expected" ]] || fail "$doc: the command for $path is not: $expected"
        fi ;;
    esac
  done <"$doc"
  [[ $state == text ]] || fail "$doc: the last marked block for $path is not closed"
}

docs=(README.md CONTRIBUTING.md docs/*.md)
blocks=0
for doc in "${docs[@]}"; do
  [[ -f $doc ]] || continue
  check_doc "$doc"
  blocks=$((blocks + $(grep -Ec '^<!-- (file|part|args): ' "$doc")))
done
# ... and every case under tests/cli/docs is shown somewhere.
for dir in tests/cli/docs/*/; do
  grep -qF -- "$dir" "${docs[@]}" 2>/dev/null || fail "no doc shows $dir"
done

if ((failures > 0)); then
  echo "doc blocks: $failures check(s) failed" >&2
  exit 1
fi
echo "doc blocks: $blocks marked blocks in ${#docs[@]} documents match their files and cases"
