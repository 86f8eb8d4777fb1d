" SPDX-License-Identifier: MIT
" kesp-check as :make for kesp's documents: :make checks the file being
" edited, and the quickfix list (:copen, :cnext) goes to each problem's
" line and column. Copy this file into ~/.vim/plugin/ (Neovim:
" ~/.config/nvim/plugin/), or :source it from your vimrc.
"
"   a program, whose first line is '--- !VOLP':  kesp-check -volp FILE
"   a transform, FILE.kes:     kesp-check FILE FILE.kes  (the source is FILE,
"                              FILE.yaml or FILE.yml, as kesp finds it)
"   any other .yaml or .yml:   kesp-check FILE  (with its default transform)
"
" The lines under each message (the line's text and the caret) are left out
" of the list; a line without a place, such as a file that cannot be read,
" is kept as text.
function! s:KespCheckSetup() abort
  if getline(1) =~# '^--- !VOLP'
    setlocal makeprg=kesp-check\ -volp\ %
  elseif expand('%:e') ==# 'kes'
    setlocal makeprg=kesp-check\ %:r\ %
  else
    setlocal makeprg=kesp-check\ %
  endif
  setlocal errorformat=%f:%l:%c:\ %t%*[^:]:\ %m,%-G\ %.%#
endfunction

augroup kesp_check
  autocmd!
  autocmd BufRead,BufNewFile *.yaml,*.yml,*.kes call s:KespCheckSetup()
augroup END
