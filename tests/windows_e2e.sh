#!/usr/bin/env bash
# Runs the Windows kvref.exe under Wine beside the Linux build and checks
# that both give the same bytes: a dialogue's transcript and databases,
# make -j 2 over real photographs (JPEG baseline and progressive, with an
# EXIF orientation, with a colour profile, PNG, BMP, HEIF), show --json,
# extract, a Unicode file name, a wildcard the program expands, and no
# temporary file left after outputs are replaced.
#   windows_e2e.sh LINUX-KVREF KVREF-EXE
# Wine comes from $KVREF_WINE (default /usr/lib/wine/wine64) with the
# prefix in $WINEPREFIX.
set -euo pipefail
linux=$(realpath "$1")
exe=$(realpath "$2")
wine=${KVREF_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all LC_ALL=C.UTF-8
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "windows_e2e: $*" >&2; failures=$((failures + 1)); }
# Runs kvref.exe in the current folder.
win() { "$wine" "$exe" "$@"; }

# The photographs, made with the tools the tests use.
mkdir -p "$dir/photos"
cd "$dir/photos"
convert -size 640x480 -seed 7 plasma:red-blue -quality 88 scene.jpg
convert -size 800x600 -seed 3 plasma:green-yellow ppm:- | cjpeg -progressive -quality 85 >sunset.jpg
convert -size 600x400 -seed 5 plasma:fractal -quality 90 sideways.jpg
exiftool -q -overwrite_original -Orientation#=6 sideways.jpg
profile=$(ls /usr/share/color/icc/*.icc 2>/dev/null | grep -i -m1 'srgb\|adobe\|ecirgb' || true)
if [ -n "$profile" ]; then
  convert -size 320x240 -seed 9 plasma:orange-purple -profile "$profile" -quality 90 profiled.jpg
fi
convert -size 300x200 -seed 11 plasma:cyan-magenta drawing.png
convert -size 200x150 -seed 13 plasma:black-white BMP3:picture.bmp
if command -v heif-enc >/dev/null; then
  convert -size 256x192 -seed 15 plasma:blue-orange phone.png
  heif-enc -q 70 phone.png -o phone.heic >/dev/null 2>&1
  rm phone.png
fi
cp scene.jpg "Café.jpg"
photos=(*)
cd "$dir"

# make -j 2 over all of them, once by each build, into folders of their own.
for side in linux windows; do
  mkdir "$side"
  cp -a photos/. "$side/"
  (cd "$side" && if [ $side = linux ]; then "$linux" make -q -j 2 "${photos[@]}"; else
    win make -q -j 2 "${photos[@]}"; fi) >"$side.make.out" 2>"$side.make.err" ||
    fail "make on $side failed: $(cat "$side.make.err")"
done
cmp -s linux.make.out windows.make.out || fail "make printed differently"
for f in linux/*.pdb; do
  name=$(basename "$f")
  [ -f "windows/$name" ] || { fail "no $name under Wine"; continue; }
  cmp -s "$f" "windows/$name" || fail "$name differs"
done
[ "$(ls linux | wc -l)" = "$(ls windows | wc -l)" ] || fail "different files: $(ls linux) / $(ls windows)"
[ -f "windows/Café.pdb" ] || fail "the Unicode name gave no Café.pdb"

# show --json and extract on the same databases. The Windows program is
# given the pattern itself, as a Windows console leaves it: it expands it
# as the shell did for Linux (Café.pdb among the names).
(cd linux && "$linux" show --json *.pdb) >linux.json
(cd windows && win show --json '*.pdb') >windows.json
cmp -s linux.json windows.json || fail "show --json differs"
for side in linux windows; do
  mkdir "$side-x"
  (cd "$side" && for db in *.pdb; do
    if [ $side = linux ]; then "$linux" extract -o "../$side-x/$db.out" "$db"; else
      win extract -o "../$side-x/$db.out" "$db"; fi
  done) >/dev/null
done
diff -r linux-x windows-x >/dev/null || fail "extract differs"

# Replaced outputs leave no temporary file behind.
(cd windows && win make -q -j 2 scene.jpg sunset.jpg) || fail "a second make failed"
leftover=$(ls -A windows | grep -c kvref- || true)
[ "$leftover" = 0 ] || fail "temporary files left: $(ls -A windows | grep kvref-)"
for f in scene.pdb sunset_TN.pdb; do cmp -s "linux/$f" "windows/$f" || fail "$f differs after a second make"; done

# The dialogue: its transcript and both databases.
for side in linux windows; do
  mkdir "$side-d"
  cp photos/scene.jpg "$side-d/"
  (cd "$side-d" && printf 'scene.jpg\nc\nA caption\n' |
    if [ $side = linux ]; then "$linux"; else win; fi) >"$side-d.out" 2>"$side-d.err" ||
    fail "dialogue on $side failed: $(cat "$side-d.err")"
done
cmp -s linux-d.out windows-d.out || fail "the dialogue printed differently"
for f in scene.pdb scene_TN.pdb; do cmp -s "linux-d/$f" "windows-d/$f" || fail "dialogue's $f differs"; done
[ "$(ls -A windows-d)" = "$(ls -A linux-d)" ] || fail "the dialogue left $(ls -A windows-d)"

if [ $failures -gt 0 ]; then
  echo "windows_e2e: $failures failures" >&2
  exit 1
fi
echo "windows_e2e: the same bytes from ${#photos[@]} photographs, a dialogue, show --json and extract" >&2
