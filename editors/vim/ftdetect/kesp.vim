" SPDX-License-Identifier: MIT
" kesp's files: a transform (*.kes), and any file whose first line is the
" header of a transform or a program ('--- !KESP', '--- !VOLP'), whatever
" its extension. Such a .yaml file is not standard YAML, so it gets the
" filetype kesp instead of yaml (which also keeps YAML linters and language
" servers that attach to yaml away from it).
autocmd BufRead,BufNewFile *.kes setlocal filetype=kesp
autocmd BufRead,BufNewFile * if getline(1) =~# '^--- !\%(KESP\|VOLP\)\>' | setlocal filetype=kesp | endif
