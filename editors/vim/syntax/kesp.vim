" SPDX-License-Identifier: MIT
" Highlighting of kesp's transforms and programs (filetype kesp, set by
" ftdetect/kesp.vim): comments, the header line, keys, the reserved keys of
" transforms, '@' calls with the directives and built-ins set apart,
" variable reads, quoted scalars and the '|' of a block literal. kesp reads
" a comment only on a line of its own, and a quote only at the start of a
" value, so only those are highlighted as such.
if exists('b:current_syntax')
  finish
endif

syntax case match

" A key: at the start of the line or after list dashes, up to a colon that
" ends the line or is followed by white space.
syntax match kespKey /^\s*\%(-\s\+\)*\zs[^-#'"@ \t][^:]*\ze:\%(\s\|$\)/
" A kes- key that is no reserved key is most likely misspelled (kesp-check
" warns about it).
syntax match kespUnknownReserved /^\s*\%(-\s\+\)*\zskes-[^: \t]*\ze:\%(\s\|$\)/
syntax match kespReservedKey /^\s*\%(-\s\+\)*\zskes-\%(head\|foot\|list\|hash\|scalar\|item\|any-list\|any-hash\)\ze:\%(\s\|$\)/

syntax match kespDash /^\s*\zs-\ze\%(\s\|$\)/

" '@name' without a colon reads a variable; with one it is a call.
syntax match kespVariable /@[^: \t]\+/
syntax match kespCall /@[^: \t]\+\ze:\%(\s\|$\)/
syntax match kespBuiltin /@\%(print\|if\|nequal\|add\)\ze:\%(\s\|$\)/
syntax match kespDirective /@kes-\%(key\|value\|indent\|float\|skip\|warning\|error\)\ze:\%(\s\|$\)/

" Quoted scalars: at the start of a value, of a list item or of a key.
syntax region kespSingleQuoted oneline start=/\%(^\s*\%(-\s\+\)*\%([^-#'"@ \t][^:]*:\s\+\)\=\)\@<='/ skip=/''/ end=/'/ contains=kespSingleEscape
syntax match kespSingleEscape /''/ contained
syntax region kespDoubleQuoted oneline start=/\%(^\s*\%(-\s\+\)*\%([^-#'"@ \t][^:]*:\s\+\)\=\)\@<="/ skip=/\\./ end=/"/ contains=kespEscape
syntax match kespEscape /\\\%([nrt"\\]\|x\x\x\)/ contained

syntax match kespBlockIndicator /:\s\+\zs|\ze\s*$/

syntax match kespHeader /^---\%(\s\+!\S*\)\=\s*$/
syntax match kespComment /^\s*#.*$/ contains=@Spell

highlight default link kespComment Comment
highlight default link kespHeader PreProc
highlight default link kespKey Identifier
highlight default link kespReservedKey Statement
highlight default link kespUnknownReserved Error
highlight default link kespDash Delimiter
highlight default link kespVariable Identifier
highlight default link kespCall Function
highlight default link kespBuiltin Keyword
highlight default link kespDirective Special
highlight default link kespSingleQuoted String
highlight default link kespDoubleQuoted String
highlight default link kespSingleEscape SpecialChar
highlight default link kespEscape SpecialChar
highlight default link kespBlockIndicator Operator

let b:current_syntax = 'kesp'
