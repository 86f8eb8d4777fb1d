#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kesp-lsp through a real client: neovim headless runs nvim_e2e.lua with
# its built-in language client, started as editors/nvim/kesp-lsp.lua starts
# it. Exits 77 (skipped) without nvim.
#   nvim_e2e.sh KESP_LSP
set -uo pipefail
server=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v nvim > /dev/null 2>&1; then
  echo "nvim is not installed (Debian: neovim): the end-to-end test of kesp-lsp is skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'name: demo\nservers:\n  - host: alpha\n  - host: beta\n' > "$work/site.yaml"
printf -- '--- !KESP\nkes-haed: begin\nkes-hash:\n  name:\n    @kes-value:\n  servers:\n    kes-list:\n      kes-item:\n        kes-hash:\n          host:\n            @kes-value:\n' \
  > "$work/site.kes"
export KESP_LSP=$server KESP_LSP_EDITORS=$here/../../editors KESP_LSP_WORK=$work KESP_LSP_RESULT=$work/result
# No user configuration, no shada, no swap files: only the script.
HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work \
  timeout 120 nvim --headless -u NONE -i NONE -n -c "luafile $here/nvim_e2e.lua" > "$work/nvim.log" 2>&1
code=$?
if [[ ! -f $work/result ]]; then
  echo "nvim ended (exit code $code) without a verdict:"
  cat "$work/nvim.log"
  exit 1
fi
cat "$work/result"
grep -qx PASS "$work/result"
