#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes fuzz/corpus/lsp from fuzz/corpus/check: each input becomes a
# session of framed messages, initialize, the documents opened (a source
# and its transform, or a program), an edit, a completion, a hover, a
# definition and a code action, shutdown and exit. Needs jq.
#   fuzz/lsp_seeds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
from=$root/fuzz/corpus/check
to=$root/fuzz/corpus/lsp
mkdir -p "$to"
dir=file:///nonexistent-kesp-fuzz

msg() { printf 'Content-Length: %d\r\n\r\n%s' "$(printf '%s' "$1" | wc -c)" "$1"; }
open() {  # URI, file with the text
  msg "$(jq -cRs --arg uri "$1" \
    '{jsonrpc:"2.0",method:"textDocument/didOpen",params:{textDocument:{uri:$uri,languageId:"kesp",version:1,text:.}}}' "$2")"
}
at() {  # ID, METHOD, URI, LINE, CHARACTER
  msg "{\"jsonrpc\":\"2.0\",\"id\":$1,\"method\":\"$2\",\"params\":{\"textDocument\":{\"uri\":\"$3\"},\"position\":{\"line\":$4,\"character\":$5},\"range\":{\"start\":{\"line\":$4,\"character\":0},\"end\":{\"line\":$4,\"character\":$5}},\"context\":{\"diagnostics\":[{\"range\":{\"start\":{\"line\":$4,\"character\":0},\"end\":{\"line\":$4,\"character\":$5}},\"source\":\"kesp-check\",\"message\":\"did you mean 'kes-head'?\"}]}}}"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for input in "$from"/*; do
  name=$(basename "$input")
  if grep -q '^%%$' "$input"; then
    awk '/^%%$/ { exit } { print }' "$input" > "$tmp/source"
    awk 'found { print } /^%%$/ { found = 1 }' "$input" > "$tmp/edited"
    edited=$dir/d.kes
    {
      msg '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
      open "$dir/d.yaml" "$tmp/source"
      open "$edited" "$tmp/edited"
    } > "$to/$name"
  else
    cp "$input" "$tmp/edited"
    edited=$dir/p.yaml
    {
      msg '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
      open "$edited" "$tmp/edited"
    } > "$to/$name"
  fi
  {
    msg "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":{\"uri\":\"$edited\",\"version\":2},\"contentChanges\":[{\"range\":{\"start\":{\"line\":1,\"character\":0},\"end\":{\"line\":1,\"character\":1}},\"text\":\"k\"}]}}"
    at 2 textDocument/completion "$edited" 2 3
    at 3 textDocument/hover "$edited" 1 2
    at 4 textDocument/definition "$edited" 2 4
    at 5 textDocument/codeAction "$edited" 1 8
    msg '{"jsonrpc":"2.0","id":6,"method":"shutdown"}'
    msg '{"jsonrpc":"2.0","method":"exit"}'
  } >> "$to/$name"
done
echo "$(ls "$to" | wc -l) sessions in $to"
