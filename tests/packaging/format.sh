#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C++ files listed in formatted.txt are as clang-format writes them with
# the tree's .clang-format. The list holds the files that were so when the
# style was written down, and every file formatted since: the others are
# left as they are until someone formats them (clang-format -i FILE) and
# adds them. clang-format 14 only, as other versions lay out the same code
# differently; exits with 77 (skipped) without it.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2
format=""
for candidate in "${CLANG_FORMAT:-}" clang-format-14 clang-format; do
  [[ -n $candidate ]] && command -v "$candidate" >/dev/null || continue
  if [[ $("$candidate" --version) =~ version\ 14\. ]]; then
    format=$candidate
    break
  fi
done
if [[ -z $format ]]; then
  echo "format: clang-format 14 is not installed: the format is not checked"
  exit 77
fi
failures=0
count=0
while IFS= read -r file; do
  [[ -z $file || $file == '#'* ]] && continue
  # A listed file that was removed or renamed is no longer checked.
  [[ -f $file ]] || continue
  count=$((count + 1))
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    echo "format: $file is not as clang-format writes it; run: $format -i $file" >&2
    "$format" --style=file "$file" | diff -u "$file" - | head -20 >&2
    failures=$((failures + 1))
  fi
done <tests/packaging/formatted.txt
if ((failures > 0)); then
  echo "format: $failures of $count file(s) differ" >&2
  exit 1
fi
if ((count == 0)); then
  echo "format: no listed file is there" >&2
  exit 1
fi
echo "format: $count files as $format writes them"
