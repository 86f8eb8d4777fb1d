#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, script and CMake file of the tree names its licence in its
# first lines: "SPDX-License-Identifier: MIT". Data files (the cases, the
# corpora, the examples' inputs) are not sources and carry none.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root" || exit 2
if [[ -d .git ]] && command -v git >/dev/null; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -type f -not -path './build/*' -not -path './.git/*' | sed 's|^\./||')
fi
failures=0
count=0
for file in "${files[@]}"; do
  [[ -f $file ]] || continue
  case $file in
    tests/cli/* | fuzz/corpus/* | examples/*/*) [[ $file == *.cpp || $file == *.h ]] || continue ;;
  esac
  case $file in
    *.cpp | *.h | *.cmake | *.cmake.in | */CMakeLists.txt | CMakeLists.txt | *.sh | *.bash | *.vim | *.py) ;;
    *)
      # Scripts without an extension: those that start with "#!".
      [[ $(head -c 2 "$file") == '#!' ]] || continue ;;
  esac
  count=$((count + 1))
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "spdx: $file has no SPDX-License-Identifier line"
    failures=$((failures + 1))
  fi
done
echo "spdx: $count files, $failures without the line"
((failures == 0))
