#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files too big for the reader's 32-bit counts, checked end to end: kesp must
# refuse each with exactly one "error: " line and exit code 1, in both modes,
# from a named file, from a pipe and from an endless device. Named files are
# refused without being read, and ctest runs those cases; a pipe or a device
# has to be read up to 2 GiB first, too heavy for ctest, so --all, by hand:
#
#   tests/robustness/huge_files.sh [--all] [KESP]   (default build/release/bin/kesp)
#
# The files are sparse: they cost no disk space.
set -uo pipefail

all=0
if [[ ${1:-} == --all ]]; then
  all=1
  shift
fi
kesp=${1:-$(dirname "$0")/../../build/release/bin/kesp}
kesp=$(cd "$(dirname "$kesp")" && pwd)/$(basename "$kesp")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf -- '--- !KESP\nkes-head: head\n' > t.kes
truncate -s 2200000000 big.yaml  # 2.2 GB of NUL bytes, past 2^31 - 1

failures=0
expect() {  # expect WHAT EXPECTED_STDERR COMMAND...
  local what=$1 expected=$2
  shift 2
  "$@" > out 2> err
  local code=$?
  if [[ $code -ne 1 || -s out || "$(cat err)" != "$expected" ]]; then
    echo "FAIL $what: exit $code, stdout $(wc -c < out) bytes, stderr: $(head -c 200 err)"
    failures=$((failures + 1))
  else
    echo "ok   $what"
  fi
}

expect "transform mode, named source" "error: YAML Initialization Error on big.yaml" \
  "$kesp" big.yaml t.kes
expect "transform mode, named transform" "error: YAML Initialization Error on big.yaml" \
  "$kesp" t.kes big.yaml
expect "program mode" "error: YAML Initialization Error" "$kesp" -volp big.yaml
if ((all)); then
  expect "program mode, from a pipe" "error: YAML Initialization Error" \
    sh -c "cat big.yaml | '$kesp' -volp /dev/stdin"
  expect "an endless input" "error: YAML Initialization Error on /dev/zero" "$kesp" /dev/zero t.kes
fi
exit $((failures > 0))
