" SPDX-License-Identifier: MIT
" kesp-lsp in vim through the vim-lsp plugin
" (https://github.com/prabirshrestha/vim-lsp): kesp files and YAML sources
" get kesp-check's findings as you type, completion, hover, go to
" definition and quick fixes. Copy to ~/.vim/plugin/ beside vim-lsp; does
" nothing without it.
if executable('kesp-lsp')
  augroup kesp_lsp
    autocmd!
    autocmd User lsp_setup call lsp#register_server({
          \ 'name': 'kesp-lsp',
          \ 'cmd': {server_info -> ['kesp-lsp']},
          \ 'allowlist': ['kesp', 'yaml'],
          \ })
  augroup END
endif
