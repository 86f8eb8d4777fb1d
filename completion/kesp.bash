# SPDX-License-Identifier: MIT
# Bash completion for kesp and kesp-check. Installed under
# share/bash-completion/completions/ by the name of each command; from a
# clone, source it in ~/.bashrc:  . /path/to/kesp/completion/kesp.bash
#
#   kesp [TAB]               -volp, or a source: *.yaml, *.yml, folders
#   kesp SOURCE [TAB]        a transform: *.kes, folders
#   kesp -volp [TAB]         a program: *.yaml, *.yml, folders
#   kesp-check -[TAB]        also --version and --help
# When no file has the extension, every file is offered: a source may be
# named anything (/dev/stdin too).

# Files under the word being completed whose names end in one of the
# extensions, and folders to go on into.
_kesp_files() {
  local cur=$1 name ext
  shift
  local -a matches=()
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      matches+=("$name")
      continue
    fi
    for ext in "$@"; do
      if [[ $name == *."$ext" ]]; then
        matches+=("$name")
        break
      fi
    done
  done < <(compgen -f -- "$cur")
  if ((${#matches[@]} == 0)); then
    mapfile -t matches < <(compgen -f -- "$cur")
  fi
  COMPREPLY=("${matches[@]}")
}

_kesp_complete() {
  local command=$1 cur=${COMP_WORDS[COMP_CWORD]}
  local first=${COMP_WORDS[1]-}
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      if [[ $cur == -* ]]; then
        local options="-volp"
        [[ $command == *kesp-check ]] && options+=" --version --help"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
      else
        _kesp_files "$cur" yaml yml
      fi ;;
    2)
      case $first in
        -volp) _kesp_files "$cur" yaml yml ;;
        --version | --help) ;;
        *) _kesp_files "$cur" kes ;;
      esac ;;
    # Arguments after the second are ignored.
  esac
  return 0
}

complete -o filenames -F _kesp_complete kesp kesp-check
