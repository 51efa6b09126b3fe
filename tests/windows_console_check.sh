#!/usr/bin/env bash
# Runs the Windows kvref.exe under Wine on a pseudo-terminal (script), where
# Wine gives it a console that stands for the terminal: a message naming a
# file outside ASCII arrives whole, show draws its picture and make its
# progress line (the console takes escape sequences), and kvref ends
# without waiting for Enter, as it must wherever a shell started it.
#   windows_console_check.sh KVREF-EXE
# Wine comes from $KVREF_WINE (default /usr/lib/wine/wine64) with the
# prefix in $WINEPREFIX.
set -euo pipefail
exe=$(realpath "$1")
wine=${KVREF_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all LC_ALL=C.UTF-8
if ! command -v script >/dev/null; then
  echo "windows_console_check: no script(1) to give Wine a terminal; skipped" >&2
  exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failures=0
fail() { echo "windows_console_check: $*" >&2; failures=$((failures + 1)); }
# kvref.exe with its arguments on a terminal wide enough that no line
# wraps; both output streams land in the terminal's transcript, $out.
# Input is empty: a wait for Enter would show in the transcript.
on_terminal() {
  local command="stty cols 200 rows 50; exec '$wine' '$exe'"
  local word
  for word in "$@"; do command+=" '$word'"; done
  timeout 120 script -qec "$command" /dev/null </dev/null >"$out" 2>&1 || true
}

convert -size 320x240 -seed 7 plasma:red-blue -quality 88 "Café.jpg"
"$wine" "$exe" make -q "Café.jpg" || fail "make with its output redirected failed"

out=$dir/show.out
on_terminal show "Café_TN.pdb"
grep -q "Café_TN.pdb: thumbnail database" "$out" || fail "show's name came out garbled: $(head -c 300 "$out")"
grep -q "▀" "$out" || fail "show drew no picture on a console that takes escape sequences"
grep -q "no picture" "$out" && fail "show said there is no picture"

out=$dir/missing.out
on_terminal show "Absent-ñ.pdb"
grep -q "kvref: cannot .*Absent-ñ.pdb" "$out" || fail "the message came out garbled: $(head -c 300 "$out")"

rm -f Café.pdb Café_TN.pdb
out=$dir/make.out
on_terminal make "Café.jpg"
grep -q "\[1/1\] Café.jpg" "$out" || fail "make drew no progress line: $(head -c 300 "$out")"
grep -q "kvref: 1 made, 0 failed" "$out" || fail "make's summary is missing: $(head -c 300 "$out")"

for transcript in show missing make; do
  grep -q "Press Enter" "$dir/$transcript.out" && fail "$transcript waited for Enter on a shell's terminal"
done

if [ $failures -gt 0 ]; then
  echo "windows_console_check: $failures failures" >&2
  exit 1
fi
echo "windows_console_check: Unicode messages, the picture and the progress line on Wine's console, no wait for Enter" >&2
