#!/usr/bin/env bash
# Makes both databases with the built kvref and loads them with Debian's
# Palm::PDB (an independent reader), checking names, types, creators and
# record sizes.
set -euo pipefail
kvref=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c 10000 /dev/urandom > photo.jpg
perl -e '
  my ($w, $h) = (80, 60);
  my $data = "";
  for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { $data .= pack("C4", $x, $y, 200, 255) } }
  print "BM", pack("V3", 54 + length $data, 0, 54),
        pack("V l l v v V V l l V V", 40, $w, $h, 1, 32, 0, length $data, 0, 0, 0, 0), $data;
' > thumb.bmp
printf 'photo.jpg\nthumb.bmp\nHello\n' | "$kvref" > /dev/null
perl -MPalm::PDB -MPalm::Raw -e '
  use strict;
  sub check {
    my ($file, $name, $type, $creator, @sizes) = @_;
    my $pdb = Palm::PDB->new;
    $pdb->Load($file);
    die "$file: name $pdb->{name}\n" unless $pdb->{name} eq $name;
    die "$file: type $pdb->{type}\n" unless $pdb->{type} eq $type;
    die "$file: creator $pdb->{creator}\n" unless $pdb->{creator} eq $creator;
    my @got = map { length $_->{data} } @{ $pdb->{records} };
    die "$file: record sizes @got, expected @sizes\n" unless "@got" eq "@sizes";
    print "$file: ok (@got)\n";
  }
  check("photo.pdb", "photo", "rwdt", "SaRf", 4104, 4104, 1816);
  check("photo_TN.pdb", "photo_TN.", "BNRI", "SaRf", 9620, 156, 128);
'
