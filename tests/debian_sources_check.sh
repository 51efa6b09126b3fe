#!/usr/bin/env bash
# Checks the parts of scripts/debian-sources that need neither network nor
# root: the deb-src entry it makes from apt's sources, in both of apt's
# forms, and the order it tries source versions in.
# Usage: debian_sources_check.sh path/to/scripts/debian-sources
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# shellcheck source=/dev/null
source "$1" || { echo "cannot load $1"; exit 1; }

failures=0
# expect NAME ACTUAL EXPECTED
expect() {
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1"
    diff <(echo "$3") <(echo "$2") | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

# deb822: comments, a key written into Signed-By, a stanza for both types,
# suites of other releases, a disabled stanza, a third-party archive, a
# CD-ROM; fields apt does not use for sources dropped, others kept.
cat >"$dir/debian.sources" <<'EOF'
# The archive, through a mirror.
Types: deb deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates trixie
Components: main contrib
Architectures: amd64
Check-Valid-Until: no
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://security.mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
Enabled: no
URIs: http://old.example/debian
Suites: bookworm
Components: main

Types: deb
URIs: https://thirdparty.example/node
Suites: nodistro
Components: main

Types: deb
URIs: cdrom:[Debian 12]/
Suites: bookworm
Components: main
EOF
expect "deb822 sources" "$(make_entry bookworm "$dir/debian.sources")" "$(cat <<'EOF'
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Check-Valid-Until: no
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://security.mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
)"

# One-line entries: options, a trailing comment, other suites, a CD-ROM.
cat >"$dir/sources.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg] http://mirror.example/debian bookworm main non-free-firmware
deb http://mirror.example/debian-security bookworm-security main # security updates
  deb-src http://mirror.example/debian bookworm-updates main
deb http://mirror.example/debian trixie main
deb https://thirdparty.example/apt cloud-sdk-bookworm main
deb cdrom:[Debian 12]/ bookworm main
EOF
expect "one-line sources" "$(make_entry bookworm "$dir/sources.list")" "$(cat <<'EOF'
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main non-free-firmware
Signed-By: /etc/apt/keyrings/mirror.gpg

Types: deb-src
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm-updates
Components: main
EOF
)"

# The same archive named by two files, in either form, is given once.
cat >"$dir/a.sources" <<'EOF'
Types: deb
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
EOF
cat >"$dir/b.sources" <<'EOF'
# Sources too, added by hand.
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
EOF
echo "deb http://mirror.example/debian bookworm main" >"$dir/c.list"
expect "an archive named twice" \
  "$(make_entry bookworm "$dir/a.sources" "$dir/b.sources" "$dir/c.list")" "$(cat <<'EOF'
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
EOF
)"

# Nothing for this release: nothing printed (the caller then stops).
expect "no entry for the release" "$(make_entry buster "$dir/debian.sources" "$dir/sources.list")" ""

# Versions newest first by dpkg's ordering (epochs, tildes, revisions),
# each once, as apt-cache showsrc lists them from several suites.
showsrc='Package: demo
Version: 1.0-1
Package: demo
Version: 1.0-1+deb12u1
Package: demo
Version: 1.0~rc1-1
Package: demo
Version: 1:0.9-1
Package: demo
Version: 1.0-1+deb12u1'
expect "versions newest first" "$(newest_first <<<"$showsrc")" "$(cat <<'EOF'
1:0.9-1
1.0-1+deb12u1
1.0-1
1.0~rc1-1
EOF
)"
expect "no versions" "$(newest_first <<<"Package: demo")" ""

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
