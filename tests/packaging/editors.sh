#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The editor files of editors/: vim detects kesp's files and highlights
# them, loading both the syntax file and the kesp-check plugin without an
# error, and the plugin's errorformat reads kesp-check's lines (when vim is
# installed); the VS Code extension and tasks.json are valid JSON, every
# regular expression of the grammar compiles, the extension names files
# that are there, and the tasks' problem matchers read kesp-check's lines,
# a warning's class as its code (when python3 is installed). Exits
# with 77, which ctest counts as skipped, when neither tool is there.
set -uo pipefail
editors=$(cd "$(dirname "$0")/../../editors" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
ran=0
fail() {
  echo "editors: $*" >&2
  failures=$((failures + 1))
}

# vim: a tiny vim has no syntax highlighting, so ask for the feature.
if command -v vim >/dev/null && vim -es -u NONE -i NONE -c 'if !has("syntax") | cq | endif' -c 'qa!' </dev/null; then
  ran=$((ran + 1))
  cat >"$work/t.kes" <<'KES'
--- !KESP
# a comment
kes-head: 'it''s "here"'
kes-fot: end
kes-hash:
  name:
    - @kes-key:
    - ' = '
    - @kes-value
  kes-item:
    @print:
      msg: @kes-value
    @banner:
      text: |
KES
  printf -- '--- !VOLP\nmain:\n  - @print:\n      msg: "a\\tb"\n' >"$work/program.yaml"
  printf -- 'plain: data\n' >"$work/plain.yaml"
  printf -- '--- !KESP\nkes-foot: x\n' >"$work/transform.txt"
  # Each line: FILE, then LINE:COLUMN=SYNTAX-GROUP pairs; "ft=NAME" checks
  # the filetype.
  cat >"$work/expect" <<'EXPECT'
t.kes ft=kesp 1:1=kespHeader 2:3=kespComment 3:1=kespReservedKey 3:11=kespSingleQuoted 3:14=kespSingleEscape 4:1=kespUnknownReserved 5:1=kespReservedKey 6:3=kespKey 7:5=kespDash 7:8=kespDirective 8:8=kespSingleQuoted 9:8=kespVariable 10:3=kespReservedKey 11:6=kespBuiltin 12:12=kespVariable 13:6=kespCall 14:13=kespBlockIndicator
program.yaml ft=kesp 1:1=kespHeader 2:1=kespKey 3:5=kespBuiltin 4:12=kespDoubleQuoted 4:14=kespEscape
transform.txt ft=kesp 2:1=kespReservedKey
plain.yaml ft=yaml
EXPECT
  cat >"$work/check.vim" <<'VIM'
" Reports each expectation that fails, one line each, into result.
let s:out = []
for s:line in readfile('expect')
  let s:words = split(s:line)
  execute 'edit ' . fnameescape(s:words[0])
  for s:want in s:words[1:]
    if s:want =~# '^ft='
      if &filetype !=# s:want[3:]
        call add(s:out, s:words[0] . ': filetype is "' . &filetype . '", not ' . s:want[3:])
      endif
      continue
    endif
    let [s:pos, s:group] = split(s:want, '=')
    let [s:l, s:c] = split(s:pos, ':')
    let s:got = synIDattr(synID(str2nr(s:l), str2nr(s:c), 1), 'name')
    if s:got !=# s:group
      call add(s:out, s:words[0] . ':' . s:pos . ': "' . s:got . '", not ' . s:group)
    endif
  endfor
endfor
" The kesp-check plugin beside the syntax: kesp-check is vim's :make.
edit program.yaml
if &l:makeprg !=# 'kesp-check -volp %'
  call add(s:out, 'kesp-check.vim: makeprg of a program is "' . &l:makeprg . '"')
endif
edit t.kes
if &l:makeprg !=# 'kesp-check %:r %'
  call add(s:out, 'kesp-check.vim: makeprg of a transform is "' . &l:makeprg . '"')
endif
" Its errorformat: a finding with its class at the end, and one without;
" the lines under a finding are left out.
let s:all = getqflist({'efm': &l:errorformat, 'lines':
      \ ['t.kes:4:1: warning: ''kes-fot'' is neither a reserved key nor a directive [kes-name]',
      \  ' 4 | kes-fot: end', '   | ^', 'p.yaml:2:5: error: variable "x" not found.']}).items
let s:qf = filter(copy(s:all), 'v:val.valid')
if len(s:all) != 2 || len(s:qf) != 2 || s:qf[0].lnum != 4 || s:qf[0].col != 1
      \ || s:qf[0].type !=# 'w' || s:qf[0].text !~# 'directive \[kes-name\]$'
      \ || s:qf[1].lnum != 2 || s:qf[1].col != 5 || s:qf[1].type !=# 'e'
  call add(s:out, 'kesp-check.vim: the errorformat reads ' . string(s:all))
endif
if v:errmsg !=# ''
  call add(s:out, 'vim: ' . v:errmsg)
endif
call writefile(s:out, 'result')
qa!
VIM
  (
    cd "$work" &&
      vim -N -es -u NONE -i NONE --cmd "set rtp^=$editors/vim" \
        -c 'filetype on' -c 'syntax on' -c "source $editors/vim/kesp-check.vim" \
        -c "source $editors/vim/kesp-lsp.vim" \
        -c 'source check.vim' </dev/null >vim.log 2>&1
  )
  if [[ ! -f $work/result ]]; then
    fail "vim did not finish its checks: $(cat "$work/vim.log")"
  elif [[ -s $work/result ]]; then
    while IFS= read -r line; do fail "vim: $line"; done <"$work/result"
  fi
else
  echo "editors: vim with syntax highlighting is not installed: the vim files are not checked"
fi

# JSON and the grammar's regular expressions. Python's re and the Oniguruma
# of TextMate grammars differ in some syntax, which the grammar keeps clear of.
if command -v python3 >/dev/null; then
  ran=$((ran + 1))
  python3 - "$editors" <<'PY' || failures=$((failures + 1))
import json, os, re, sys
editors = sys.argv[1]
bad = []
def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        bad.append(f"{path}: {e}")
ext = os.path.join(editors, "vscode", "kesp")
manifest = load(os.path.join(ext, "package.json")) or {}
tasks = load(os.path.join(editors, "vscode", "tasks.json")) or {}
# Each problem matcher reads kesp-check's lines: a warning's class, in
# brackets at the end, as its code; brackets inside a message stay there.
samples = [
    ("d.kes:6:1: warning: 'kes-fot' is neither a reserved key nor a directive; did you mean "
     "'kes-foot'? [kes-name]",
     ("d.kes", "6", "1", "warning",
      "'kes-fot' is neither a reserved key nor a directive; did you mean 'kes-foot'?",
      "kes-name")),
    ('p.yaml:10:10: error: variable "whom" not found. Pass the argument, or bind it in a caller.',
     ("p.yaml", "10", "10", "error",
      'variable "whom" not found. Pass the argument, or bind it in a caller.', None)),
    ("compose.yaml:3:11: warning: a YAML flow sequence '[...]' is text for kesp [yaml-syntax]",
     ("compose.yaml", "3", "11", "warning", "a YAML flow sequence '[...]' is text for kesp",
      "yaml-syntax")),
    ("d.kes:9:9: note: called from here", ("d.kes", "9", "9", "note", "called from here", None)),
]
for task in tasks.get("tasks", []):
    pattern = task.get("problemMatcher", {}).get("pattern", {})
    for line, want in samples:
        m = re.match(pattern.get("regexp", "$^"), line)
        got = m and tuple(m.group(pattern[k]) if k in pattern else None
                          for k in ("file", "line", "column", "severity", "message", "code"))
        if got != want:
            bad.append(f"tasks.json: {task.get('label')}: reads {line!r} as {got}")
# The extension's script is there, and the lock file pins what it needs.
if "main" in manifest and not os.path.isfile(os.path.join(ext, manifest["main"])):
    bad.append(f"package.json: main {manifest['main']} is missing")
lock = load(os.path.join(ext, "package-lock.json")) or {}
for dependency in manifest.get("dependencies", {}):
    if f"node_modules/{dependency}" not in lock.get("packages", {}):
        bad.append(f"package-lock.json does not hold {dependency}")
contributes = manifest.get("contributes", {})
languages = {l["id"] for l in contributes.get("languages", [])}
for lang in contributes.get("languages", []):
    if "configuration" in lang:
        load(os.path.join(ext, lang["configuration"]))
    if "firstLine" in lang:
        for line, want in (("--- !KESP", True), ("--- !VOLP", True), ("--- !CONF", False)):
            if bool(re.search(lang["firstLine"], line)) != want:
                bad.append(f"package.json: firstLine {'misses' if want else 'takes'} {line}")
grammars = contributes.get("grammars", [])
if not grammars:
    bad.append("package.json contributes no grammar")
count = 0
for g in grammars:
    if g.get("language") not in languages:
        bad.append(f"package.json: grammar of an unknown language {g.get('language')}")
    grammar = load(os.path.join(ext, g["path"])) or {}
    if grammar.get("scopeName") != g.get("scopeName"):
        bad.append(f"{g['path']}: scopeName {grammar.get('scopeName')} is not {g.get('scopeName')}")
    def walk(node, where):
        global count
        if isinstance(node, dict):
            for key, value in node.items():
                if key in ("match", "begin", "end", "while") and isinstance(value, str):
                    count += 1
                    try:
                        re.compile(value)
                    except re.error as e:
                        bad.append(f"{g['path']}: {where}/{key}: {value!r}: {e}")
                elif key == "include" and isinstance(value, str) and value.startswith("#"):
                    if value[1:] not in grammar.get("repository", {}):
                        bad.append(f"{g['path']}: {where}: include of a missing {value}")
                else:
                    walk(value, f"{where}/{key}")
        elif isinstance(node, list):
            for i, item in enumerate(node):
                walk(item, f"{where}[{i}]")
    walk(grammar, "")
if count == 0:
    bad.append("the grammar has no regular expression")
for b in bad:
    print("editors:", b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
else
  echo "editors: python3 is not installed: the VS Code files are not checked"
fi

if ((failures > 0)); then
  echo "editors: $failures check(s) failed" >&2
  exit 1
fi
if ((ran == 0)); then
  echo "editors: neither vim nor python3 is installed: nothing checked"
  exit 77
fi
echo "editors: the vim and VS Code files checked"
