#!/usr/bin/env bash
# Drives the bash completion for kvref as bash would (COMP_WORDS,
# COMP_CWORD) in a folder of files of every kind, and checks what it offers.
# Usage: completion_check.sh path/to/kvref.bash
set -uo pipefail
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# shellcheck source=/dev/null
source "$script" || { echo "cannot load $script"; exit 1; }
registered=$(complete -p kvref 2>&1)
if [[ $registered != "complete -F _kvref kvref" ]]; then
  echo "not registered for kvref: $registered"
  exit 1
fi

touch a.JPG b.jpeg c.png d.Bmp e.heic f.HEIF 'with space.jpg' 'star*.jpg' \
  notes.txt photo.jpg.txt x.pdb y.PDB z.pdbx thumb.bmp list.CSV
mkdir 'sub dir' other
touch 'sub dir/inner.jpg' 'sub dir/inner.pdb'

# Completes the words given (the last one is being typed: "" for a fresh
# word) and prints the offers sorted, separated by "|".
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kvref
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|'
}

failures=0
check() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  if [[ $got != "$want" ]]; then
    echo "FAIL: kvref completion of [$*]"
    echo "  want: $want"
    echo "  got:  $got"
    failures=$((failures + 1))
  fi
}

photos='a.JPG|b.jpeg|c.png|d.Bmp|e.heic|f.HEIF|other|star*.jpg|sub dir|thumb.bmp|with space.jpg'
make_options='--|--as-stored|--baseline|--caption|--captions|--charset|--dither|--fit|--force|--help|--jobs|--max-size|--no-thumbnail|--output-dir|--quality|--quiet|--recursive|--reencode|--strip|--thumbnail|--upright|-c|-f|-j|-o|-q|-r|-t'

# Commands and top-level options.
check 'extract|make|show' kvref ''
check 'show' kvref sh
check '--help|--version' kvref --

# make: photographs by kind, any case; folders to descend into.
check "$photos" kvref make ''
check "$photos" kvref make -q a.JPG ''
check 'with space.jpg' kvref make wi
check 'sub dir/inner.jpg' kvref make 'sub dir/'
check "$make_options" kvref make -
check '--fit' kvref make --fi
check 'crop|pad|smart|stretch' kvref make --fit ''
check 'crop' kvref make --fit cr
check 'smart|stretch' kvref make --fit s
check 'crop|pad|smart|stretch' kvref make --fit = ''
check 'pad' kvref make --fit = p
check 'other|sub dir' kvref make -o ''
check 'other|sub dir' kvref make --output-dir ''
check 'a.JPG|b.jpeg|c|c.png|d|d.Bmp|e.heic|f.HEIF|l|other|r|star*.jpg|sub dir|thumb.bmp|with space.jpg' kvref make -t ''
check '' kvref make --caption ''
check 'list.CSV|other|sub dir' kvref make --captions ''
check '' kvref make --max-size ''
check '' kvref make --quality ''
check '' kvref make -j ''
# After "--" everything is a photograph.
check '' kvref make -- -

# show and extract: databases.
check 'other|sub dir|x.pdb|y.PDB' kvref show ''
check 'other|sub dir|x.pdb|y.PDB' kvref show --json ''
check 'sub dir/inner.pdb' kvref show 'sub dir/'
check '--|--charset|--help|--json|--no-picture' kvref show -
check 'japanese' kvref show --charset j
check 'japanese|western' kvref make --charset ''
check 'other|sub dir|x.pdb|y.PDB' kvref extract ''
check '--|--force|--help|--output|-f|-o' kvref extract -
check 'notes.txt' kvref extract x.pdb -o no

if [[ $failures -gt 0 ]]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion checks passed"
