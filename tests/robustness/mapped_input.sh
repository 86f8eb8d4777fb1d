#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Large named sources are mapped, not read: kesp's output from such a file
# must be byte for byte what it writes for the same bytes read from a pipe,
# for files that end exactly on a page boundary (no byte after the text is
# readable) and for a source or transform with an error at its very end.
#
#   tests/robustness/mapped_input.sh [KESP]   (default build/release/bin/kesp)
set -uo pipefail

kesp=${1:-$(dirname "$0")/../../build/release/bin/kesp}
kesp=$(cd "$(dirname "$kesp")" && pwd)/$(basename "$kesp")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > t.kes << 'KES'
--- !KESP
kes-list:
  kes-item:
    kes-hash:
      kes-head:
        @kes-float:
      kes-item:
        - @kes-value:
        - ';'
KES

# records SIZE: records up to about SIZE - 200 bytes.
records() {
  awk -v n="$1" 'BEGIN { for (i = 0; t < n - 200; i++) {
    s = sprintf("- id: %d\n  name: N%d\n  city: C%d\n", i, i * 7, i % 13); printf "%s", s; t += length(s) } }'
}

failures=0
check() {  # check WHAT FILE: the named file and the same bytes through a pipe
  local what=$1 file=$2
  "$kesp" "$file" t.kes > named.out 2> named.err
  local named=$?
  "$kesp" /dev/stdin t.kes < "$file" > piped.out 2> piped.err
  local piped=$?
  sed 's|/dev/stdin|'"$file"'|g' piped.err > piped.named.err
  if [[ $named != "$piped" ]] || ! cmp -s named.out piped.out || ! cmp -s named.err piped.named.err; then
    echo "FAIL $what: named exit $named, piped exit $piped"
    diff <(head -c 2000 named.out; cat named.err) <(head -c 2000 piped.out; cat piped.named.err) | head
    failures=$((failures + 1))
  elif [[ $(stat -c %s "$file") -lt 1048576 ]]; then
    echo "FAIL $what: the file is too small to be mapped"
    failures=$((failures + 1))
  else
    echo "ok $what (exit $named, $(wc -c < named.out) bytes out)"
  fi
}

# pad FILE SIZE LAST: the file grown to exactly SIZE bytes with a comment
# line before its last line LAST.
pad() {
  local file=$1 size=$2 last=$3
  local have
  have=$(stat -c %s "$file")
  local room=$((size - have - ${#last} - 3))
  { printf '# '; head -c "$room" /dev/zero | tr '\0' 'x'; printf '\n%s' "$last"; } >> "$file"
  if [[ $(stat -c %s "$file") != "$size" ]]; then
    echo "FAIL $file is not $size bytes long"
    failures=$((failures + 1))
  fi
}

records $((2 << 20)) > a.yaml
pad a.yaml $((2 << 20)) '- id: last'
check "records ending on a page boundary without a line break" a.yaml

records $((2 << 20)) > b.yaml
pad b.yaml $((2 << 20)) $'- id: 1\n    bad'
check "an error in the last bytes of a page-aligned file" b.yaml

records 1500000 > c.yaml
printf -- '- id: 1\n' >> c.yaml
check "records with a line break at the end" c.yaml

[[ $failures == 0 ]] || exit 1
