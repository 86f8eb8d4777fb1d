# SPDX-License-Identifier: MIT
# Bash completion for kesp and kesp-check. Installed under
# share/bash-completion/completions/ by the name of each command; from a
# clone, source it in ~/.bashrc:  . /path/to/kesp/completion/kesp.bash
#
#   kesp [TAB]               -volp, or a source: *.yaml, *.yml, folders
#   kesp --[TAB]             --help, --version
#   kesp SOURCE [TAB]        a transform: *.kes, folders
#   kesp -volp [TAB]         a program: *.yaml, *.yml, folders
#   kesp-check -[TAB]        also its options, --version and --help
#   kesp-check --format [TAB]    gnu, json, sarif
#   kesp-check --no-warn [TAB]   the warning classes, as kesp-check --help lists them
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

# The warning classes that kesp-check --help lists after "warning classes:".
_kesp_check_classes() {
  "$1" --help 2>/dev/null | awk 'listed && NF { print $1 } /^warning classes:/ { listed = 1 }'
}

_kesp_complete() {
  local command=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]-}
  local check=0 i word
  [[ $command == *kesp-check ]] && check=1
  COMPREPLY=()
  if ((check)); then
    case $prev in
      --format) mapfile -t COMPREPLY < <(compgen -W "gnu json sarif" -- "$cur"); return 0 ;;
      --no-warn) mapfile -t COMPREPLY < <(compgen -W "$(_kesp_check_classes "$command")" -- "$cur"); return 0 ;;
      --max-per-class) return 0 ;;
    esac
  fi
  # The arguments before the word, without kesp-check's options and their
  # values, which may stand anywhere before the files.
  local -a args=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((check)); then
      case $word in
        --format | --no-warn | --max-per-class) i=$((i + 1)); continue ;;
        --format=* | --no-warn=* | --max-per-class=*) continue ;;
      esac
    fi
    args+=("$word")
  done
  case ${#args[@]} in
    0)
      if [[ $cur == -* ]]; then
        local options="-volp"
        if ((check)); then
          options+=" --format --no-warn --max-per-class"
          ((COMP_CWORD == 1)) && options+=" --version --help"
        elif [[ $cur == --* ]]; then
          # Only past "--", so that "kesp -" still completes to the switch.
          options+=" --help --version"
        fi
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
      else
        _kesp_files "$cur" yaml yml
      fi ;;
    1)
      case ${args[0]} in
        -volp) _kesp_files "$cur" yaml yml ;;
        --version | --help) ;;
        *) _kesp_files "$cur" kes ;;
      esac ;;
    # Arguments after the second are ignored.
  esac
  return 0
}

complete -o filenames -F _kesp_complete kesp kesp-check
