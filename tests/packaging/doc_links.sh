#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every relative link of the Markdown documents under a folder (the source
# tree, or share/doc/kesp of an installation) names a file that is there.
# Links to a heading in the same page (#...) and to other sites are left
# alone; a link's own #heading is cut off before the file is looked for.
set -uo pipefail
root=${1:?usage: doc_links.sh FOLDER}
failures=0
count=0
while IFS= read -r -d '' doc; do
  dir=$(dirname "$doc")
  # Inline links, outside code blocks and code spans: ](target)
  while IFS= read -r target; do
    target=${target#](}
    target=${target%)}
    target=${target%% *}
    case $target in ''|'#'*|*://*|mailto:*) continue ;; esac
    count=$((count + 1))
    file=${target%%#*}
    [[ -e $dir/$file ]] || {
      echo "doc links: ${doc#"$root"/}: $target is not there" >&2
      failures=$((failures + 1))
    }
  done < <(awk '/^ *```/ { fenced = !fenced; next } !fenced' "$doc" | sed 's/`[^`]*`//g' |
           grep -o '\](\([^)]*\))')
done < <(find "$root" -name node_modules -prune -o -name build -prune -o -name '*.md' -print0)
if ((failures > 0)); then
  echo "doc links: $failures broken link(s) under $root" >&2
  exit 1
fi
if ((count == 0)); then
  echo "doc links: no link found under $root" >&2
  exit 1
fi
echo "doc links: $count links under $root lead to their files"
