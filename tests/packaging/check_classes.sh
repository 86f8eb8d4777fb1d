#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/check.md lists every warning class of kesp-check, as its --help does
# (which prints src/check/classes.h's list): the section "## Warning
# classes" holds a line "- `NAME`: SUMMARY" for each class, and none for a
# class that is gone. A class added to classes.h fails here until it is
# documented; the line to add is printed.
#   check_classes.sh KESP_CHECK DOC
set -uo pipefail
check=$1
doc=$2
failures=0
mapfile -t want < <("$check" --help | awk '
  listed && NF { name = $1; $1 = ""; sub(/^ +/, ""); printf "- `%s`: %s\n", name, $0 }
  /^warning classes:/ { listed = 1 }')
if ((${#want[@]} == 0)); then
  echo "check classes: kesp-check --help lists no warning class" >&2
  exit 1
fi
mapfile -t have < <(awk '
  /^## / { inside = ($0 == "## Warning classes") }
  inside && /^- `[^`]+`: / { print }' "$doc")
for line in "${want[@]}"; do
  printf '%s\n' "${have[@]}" | grep -qxF -- "$line" && continue
  echo "check classes: $doc lacks, under \"## Warning classes\":  $line" >&2
  failures=$((failures + 1))
done
for line in "${have[@]}"; do
  printf '%s\n' "${want[@]}" | grep -qxF -- "$line" && continue
  echo "check classes: $doc lists what kesp-check --help does not:  $line" >&2
  failures=$((failures + 1))
done
if ((failures > 0)); then
  echo "check classes: $failures line(s) differ" >&2
  exit 1
fi
echo "check classes: the ${#want[@]} warning classes are listed in $doc"
