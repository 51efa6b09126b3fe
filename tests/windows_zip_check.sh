#!/usr/bin/env bash
# Checks the Windows zip: what it holds (the libraries' licences and
# versions too), and that kvref.exe and its DLLs import no DLL but
# Windows' own and the ones in the zip.
set -euo pipefail
zip=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unzip -q "$zip" -d "$dir"
top=("$dir"/kvref-*-win64)
[ -d "${top[0]}" ] || { echo "windows_zip_check: no kvref-*-win64 folder" >&2; exit 1; }
cd "${top[0]}"
for f in kvref.exe README.txt LICENSE.txt licences/libjpeg-turbo.txt; do
  [ -f "$f" ] || { echo "windows_zip_check: no $f" >&2; exit 1; }
done
grep -q 'MIT License' LICENSE.txt
# Every library the program carries: its licence, and in README.txt the
# Debian source version it was built from.
for lib in libjpeg-turbo libpng little-cms expat zlib libheif libde265; do
  [ -s "licences/$lib.txt" ] || { echo "windows_zip_check: no licence for $lib" >&2; exit 1; }
done
for source in libjpeg-turbo libpng1.6 lcms2 expat libheif libde265 zlib; do
  grep -q "^  ${source}_[0-9]" README.txt ||
    { echo "windows_zip_check: README.txt names no version of $source" >&2; exit 1; }
done
! grep -q '@[A-Z]*@' README.txt || { echo "windows_zip_check: README.txt kept a placeholder" >&2; exit 1; }
# Windows' own DLLs, as MinGW's msvcrt-based programs import them.
system='^(kernel32|msvcrt|user32|advapi32|shell32|gdi32|ole32|oleaut32|ws2_32|bcrypt|ntdll|shlwapi|psapi)\.dll$'
status=0
for binary in kvref.exe *.dll; do
  [ -f "$binary" ] || continue
  while read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    if ! [[ $lower =~ $system ]] && [ ! -f "$dll" ]; then
      echo "windows_zip_check: $binary needs $dll, which is neither Windows' nor in the zip" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done
[ $status = 0 ] && echo "windows_zip_check: $(basename "$zip") holds all it needs" >&2
exit $status
