#!/usr/bin/env bash
# Unpacks the Debian package, checks that it holds the program, its manual
# page and its bash completion, and runs the packaged program over one
# dialogue: its output and both databases must be those of the build given.
# Usage: package_check.sh kvref_<version>_<arch>.deb path/to/built/kvref
set -euo pipefail
deb=$(realpath "$1")
built=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

dpkg-deb -x "$deb" root
for f in usr/bin/kvref usr/share/man/man1/kvref.1.gz \
  usr/share/bash-completion/completions/kvref usr/share/doc/kvref/copyright; do
  [ -f "root/$f" ] || { echo "the package lacks /$f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libjpeg ||
  { echo "the package's dependencies miss libjpeg: $(dpkg-deb -f "$deb" Depends)"; exit 1; }

[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] ||
  { echo "the package does not recommend bash-completion: $(dpkg-deb -f "$deb" Recommends)"; exit 1; }

{ printf 'P6\n160 120\n255\n'; head -c $((160 * 120 * 3)) /dev/urandom; } |
  cjpeg -quality 85 > photo.jpg
for run in packaged built; do
  mkdir "$run"
  cp photo.jpg "$run/"
done
kvref_packaged=$dir/root/usr/bin/kvref
(cd packaged && printf 'photo.jpg\nc\nHello\n' | "$kvref_packaged" > out.txt)
(cd built && printf 'photo.jpg\nc\nHello\n' | "$built" > out.txt)
for f in out.txt photo.pdb photo_TN.pdb; do
  cmp "packaged/$f" "built/$f"
done
"$kvref_packaged" --version
echo "the packaged kvref makes the same databases"
