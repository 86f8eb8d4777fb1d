#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kesp-check's SARIF is valid SARIF 2.1.0: every case of tests/cli/check is
# run again with --format sarif, its files named as the case names them and
# as absolute paths, and each log is checked against the SARIF 2.1.0 JSON
# schema (sarif/validate.js) and by the SARIF Multitool's validate, whose
# errors fail the test (its warnings are advice, and are shown).
#   sarif.sh KESP_CHECK TOOLS
# TOOLS is the folder where the packages of sarif/package.json are
# installed (npm ci --prefix TOOLS; .ci/run does it). Exits with 77, which
# ctest counts as skipped, without node or those packages.
set -uo pipefail
check=$1
tools=$2
here=$(cd "$(dirname "$0")" && pwd)
cases=$(cd "$here/../cli/check" && pwd)
schema=$tools/node_modules/@microsoft/sarif-multitool-linux/sarif-2.1.0.json
multitool=$tools/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
if ! command -v node >/dev/null; then
  echo "sarif: node is not installed: the SARIF output is not validated"
  exit 77
fi
if [[ ! -f $schema || ! -d $tools/node_modules/ajv || ! -d $tools/node_modules/ajv-formats ]]; then
  echo "sarif: the packages of tests/packaging/sarif/package.json are not in $tools: the SARIF output is not validated"
  echo "sarif: (cp tests/packaging/sarif/package*.json $tools/ && npm ci --prefix $tools)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
logs=()
for dir in "$cases"/*/; do
  dir=${dir%/}
  [[ -f $dir/args && $(cat "$dir/tool" 2>/dev/null) == kesp-check ]] || continue
  name=$(basename "$dir")
  mapfile -t args <"$dir/args"
  # The case's own --format gives way to sarif.
  kept=()
  for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      --format) i=$((i + 1)) ;;
      --format=*) ;;
      *) kept+=("${args[i]}") ;;
    esac
  done
  absolute=()
  for arg in "${kept[@]}"; do
    if [[ -e $dir/$arg ]]; then absolute+=("$dir/$arg"); else absolute+=("$arg"); fi
  done
  for form in relative absolute; do
    if [[ $form == relative ]]; then run=("${kept[@]}"); else run=("${absolute[@]}"); fi
    log=$work/$name.$form.sarif
    (cd "$dir" && "$check" --format sarif "${run[@]}") 2>"$log" >/dev/null
    code=$?
    # Exit code 2: the usage text or a file problem, written as text.
    if ((code == 2)); then
      rm -f "$log"
      continue
    fi
    if ((code > 2)); then
      echo "sarif: $name ($form names): kesp-check exited with $code" >&2
      failures=$((failures + 1))
      continue
    fi
    logs+=("$log")
  done
done
if ((${#logs[@]} == 0)); then
  echo "sarif: no case gave a SARIF log" >&2
  exit 1
fi
NODE_PATH=$tools/node_modules node "$here/sarif/validate.js" "$schema" "${logs[@]}" || failures=$((failures + 1))

# The Multitool's own rules, beyond the schema: such as a relative URI that
# starts with '/'. Its console lines read "LOG(LINE,COLUMN): error SARIFnnnn: ...".
if [[ -f $multitool ]]; then
  [[ -x $multitool ]] || chmod u+x "$multitool" 2>/dev/null
  if "$multitool" validate "${logs[@]}" --output "$work/validation.sarif" >"$work/multitool.log" 2>&1; then
    errors=$(grep -c ': error SARIF' "$work/multitool.log")
    # The first line of each rule that spoke, of the many logs.
    grep -E ': (error|warning) SARIF[0-9]+' "$work/multitool.log" | sed "s|^$work/||" |
      awk '{ match($0, /SARIF[0-9]+/); id = substr($0, RSTART, RLENGTH); if (!seen[id]++) print "sarif: multitool: " $0 }' >&2
    if ((errors > 0)); then
      echo "sarif: the Multitool found $errors error(s)" >&2
      failures=$((failures + 1))
    else
      echo "sarif: ${#logs[@]} log(s) pass the SARIF Multitool's validate"
    fi
  else
    echo "sarif: the SARIF Multitool did not run: $(tail -n 3 "$work/multitool.log")" >&2
    failures=$((failures + 1))
  fi
else
  echo "sarif: the SARIF Multitool is not there: only the schema is checked"
fi
if ((failures > 0)); then
  echo "sarif: $failures check(s) failed" >&2
  exit 1
fi
