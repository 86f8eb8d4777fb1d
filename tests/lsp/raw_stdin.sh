#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kesp-lsp fed raw bytes on standard input: malformed messages are answered
# with errors and the server reads on; shutdown then exit ends it with 0,
# exit alone with 1, and a client that vanishes (end of input) ends it
# cleanly, within seconds, whatever it was doing.
#   raw_stdin.sh KESP_LSP
set -uo pipefail
server=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A framed message.
msg() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }

init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
shutdown='{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
exit_='{"jsonrpc":"2.0","method":"exit"}'

# Runs the server on a file of input; sets out and code.
run() {
  timeout 20 "$server" < "$1" > "$work/out" 2> "$work/err"
  code=$?
  out=$(tr -d '\r' < "$work/out")
}

# Malformed JSON, a header without a length, a length that is no number and
# a message of another kind each get their error, and the session goes on.
{
  msg '{"jsonrpc":"2.0","id":7,"meth'
  printf 'Content-Type: text/plain\r\n\r\n'
  printf 'Content-Length: many\r\n\r\n'
  msg "$init"
  msg '[1,2,3]'
  msg '{"jsonrpc":"2.0","id":3,"method":"textDocument/rename","params":{}}'
  msg "$shutdown"
  msg "$exit_"
} > "$work/malformed"
run "$work/malformed"
[[ $code == 0 ]] || fail "malformed input then shutdown and exit: exit code $code, not 0"
parse_errors=$(grep -o '"code":-32700' <<< "$out" | wc -l)
[[ $parse_errors == 3 ]] || fail "3 parse errors expected, got $parse_errors: $out"
grep -q '"code":-32600' <<< "$out" || fail "no invalid request error for a batch: $out"
grep -q '"id":3' <<< "$out" && grep -q '"code":-32601' <<< "$out" ||
  fail "no method-not-found error for id 3: $out"
grep -q '"capabilities"' <<< "$out" || fail "no initialize result after the errors: $out"
grep -q '"id":2,"jsonrpc":"2.0","result":null' <<< "$out" || fail "no shutdown result: $out"
[[ -s $work/err ]] && fail "standard error is not empty: $(cat "$work/err")"

# exit without shutdown: 1.
{ msg "$init"; msg "$exit_"; } > "$work/no_shutdown"
run "$work/no_shutdown"
[[ $code == 1 ]] || fail "exit without shutdown: exit code $code, not 1"

# The client vanishes after opening a document (the check may be running):
# a clean end, 1 as without shutdown; after shutdown, 0.
doc='{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///nowhere/p.yaml","languageId":"yaml","version":1,"text":"--- !VOLP\nmain:\n  @main:\n"}}}'
{ msg "$init"; msg '{"jsonrpc":"2.0","method":"initialized","params":{}}'; msg "$doc"; } > "$work/vanish"
run "$work/vanish"
[[ $code == 1 ]] || fail "end of input without shutdown: exit code $code, not 1"
{ msg "$init"; msg "$shutdown"; } > "$work/vanish_after_shutdown"
run "$work/vanish_after_shutdown"
[[ $code == 0 ]] || fail "end of input after shutdown: exit code $code, not 0"

# A message cut off by the end of input.
{ msg "$init"; printf 'Content-Length: 100\r\n\r\n{"jsonrpc"'; } > "$work/cut"
run "$work/cut"
[[ $code == 1 ]] || fail "a message cut off: exit code $code, not 1"
[[ $code == 124 ]] && fail "the server did not end at the end of input"

if [[ $failures -gt 0 ]]; then
  echo "$failures failures"
  exit 1
fi
echo "raw input: all cases pass"
