# bash completion for kvref                                 -*- shell-script -*-
#
# Completes the commands, their options and option values, and files by
# kind: photographs for `make`, databases (.pdb) for `show` and `extract`,
# folders for `make -o`. Extensions match in any case. The script stands on
# its own: it uses bash-completion's helpers when they are loaded and plain
# compgen otherwise.

# Lists, one a line, the files under the word being completed ($1) whose
# names end in one of the extensions given (case-insensitive), and the
# folders there, to descend into.
_kvref_files() {
  local cur=$1
  shift
  local f ext lower
  local -a found
  mapfile -t found < <(compgen -f -- "$cur")
  for f in "${found[@]}"; do
    if [[ -d $f ]]; then
      printf '%s\n' "$f"
      continue
    fi
    lower=${f,,}
    for ext in "$@"; do
      if [[ $lower == *."$ext" ]]; then
        printf '%s\n' "$f"
        break
      fi
    done
  done
}

_kvref_dirs() {
  compgen -d -- "$1"
}

# Sets COMPREPLY from the lines of $1: names may hold spaces or
# wildcards, and are taken as they are.
_kvref_reply() {
  COMPREPLY=()
  [[ -n $1 ]] && mapfile -t COMPREPLY <<<"$1"
}

_kvref() {
  local cur prev
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  # "--fit=cr" arrives as "--fit" "=" "cr".
  if [[ $prev == = && COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == = ]]; then
    cur=""
  fi

  local photos=(jpg jpeg png bmp heic heif)
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      make|show|extract) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  # Operands only after "--".
  local operands_only=""
  if [[ -n $command ]]; then
    for ((i = i + 1; i < COMP_CWORD; i++)); do
      [[ ${COMP_WORDS[i]} == -- ]] && operands_only=1
    done
  fi

  case $command in
    "")
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'make show extract' -- "$cur"))
      fi
      return
      ;;
    make)
      if [[ -z $operands_only ]]; then
        case $prev in
          -t|--thumbnail)
            # A letter, or a ready-made picture.
            compopt -o filenames 2>/dev/null
            _kvref_reply "$(compgen -W 'c d l r' -- "$cur"; _kvref_files "$cur" "${photos[@]}")"
            return
            ;;
          -o|--output-dir)
            compopt -o filenames 2>/dev/null
            _kvref_reply "$(_kvref_dirs "$cur")"
            return
            ;;
          --fit)
            COMPREPLY=($(compgen -W 'stretch crop smart pad' -- "$cur"))
            return
            ;;
          --charset)
            COMPREPLY=($(compgen -W 'western japanese' -- "$cur"))
            return
            ;;
          --captions)
            compopt -o filenames 2>/dev/null
            _kvref_reply "$(_kvref_files "$cur" csv)"
            return
            ;;
          -c|--caption|-j|--jobs|--max-size|--quality)
            # Free values (text, a number, WxH): nothing to offer.
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
          COMPREPLY=($(compgen -W '--thumbnail --no-thumbnail --caption --captions --jobs --quiet --recursive
            --upright --as-stored --fit --dither --output-dir --max-size --quality --reencode
            --baseline --strip --charset --force --help -t -c -j -q -o -r -f --' -- "$cur"))
          return
        fi
      fi
      compopt -o filenames 2>/dev/null
      _kvref_reply "$(_kvref_files "$cur" "${photos[@]}")"
      ;;
    show)
      if [[ -z $operands_only && $prev == --charset ]]; then
        COMPREPLY=($(compgen -W 'western japanese' -- "$cur"))
        return
      fi
      if [[ -z $operands_only && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--json --no-picture --charset --help --' -- "$cur"))
        return
      fi
      compopt -o filenames 2>/dev/null
      _kvref_reply "$(_kvref_files "$cur" pdb)"
      ;;
    extract)
      if [[ -z $operands_only ]]; then
        case $prev in
          -o|--output)
            # A folder to write into, or any file name: the output's kind
            # follows the database's.
            compopt -o filenames 2>/dev/null
            _kvref_reply "$(compgen -f -- "$cur")"
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
          COMPREPLY=($(compgen -W '--output --force --help -o -f --' -- "$cur"))
          return
        fi
      fi
      compopt -o filenames 2>/dev/null
      _kvref_reply "$(_kvref_files "$cur" pdb)"
      ;;
  esac
} &&
  complete -F _kvref kvref
