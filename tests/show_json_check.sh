#!/usr/bin/env bash
# Makes databases whose names and captions hold quotes, backslashes,
# control characters and bytes that are not UTF-8, and reads
# `kvref show --json` back with jq: the document must parse, hold every
# database in order, and give every name and caption back byte for byte.
# Usage: show_json_check.sh path/to/kvref
set -euo pipefail
kvref=$1
# The handheld's Western set, whatever the locale the tests run in.
export KVREF_CHARSET=western
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

fail() { echo "FAIL: $*"; exit 1; }
hex() { od -An -v -tx1 | tr -d ' \n'; }

{ printf 'P6\n64 48\n255\n'; head -c $((64 * 48 * 3)) /dev/urandom; } |
  cjpeg -progressive > photo.jpg
latin1=$'caf\xe9'            # not UTF-8
cp photo.jpg "$latin1.jpg"
caption=$'say "hi" \\ \x1b[0m \xff\xfe'
printf '%s\n%s\n%s\n' photo.jpg c 'Plain' | "$kvref" > /dev/null
printf '%s\n%s\n%s\n' "$latin1.jpg" c "$caption" | "$kvref" > /dev/null
printf 'not a database' > bad.pdb

status=0
"$kvref" show --json photo.pdb photo_TN.pdb bad.pdb "$latin1.pdb" "${latin1}_TN.pdb" \
  > out.json 2> err.txt || status=$?
[ "$status" = 1 ] || fail "status $status, expected 1 for the damaged database"
grep -q "^kvref: the database 'bad.pdb'" err.txt || fail "stderr: $(cat err.txt)"
jq -e . out.json > /dev/null || fail "not JSON: $(cat out.json)"

q() { jq -r "$1" out.json; }
[ "$(q '.databases | length')" = 5 ] || fail "database count"
[ "$(q '[.databases[].kind] | join(",")')" = "reference,thumbnail,,reference,thumbnail" ] ||
  fail "kinds $(q '[.databases[].kind] | join(",")')"

# The plain reference database.
[ "$(q '.databases[0].file')" = photo.pdb ] || fail "file"
[ "$(q '.databases[0].name')" = photo ] || fail "name"
[ "$(q '.databases[0].records')" = 1 ] || fail "records"
[ "$(q '.databases[0].photograph.bytes')" = "$(stat -c %s photo.jpg)" ] || fail "bytes"
[ "$(q '.databases[0].photograph | [.format, .width, .height, .process, .progressive] | map(tostring) | join(" ")')" \
  = "JPEG 64 48 progressive true" ] || fail "photograph $(q '.databases[0].photograph')"
[ "$(q '.databases[0] | has("name_hex") or has("file_hex")')" = false ] ||
  fail "hex members for UTF-8 text"

# The thumbnail database.
[ "$(q '.databases[1] | [.caption, .title, .picture.width, .picture.height, .picture.bits] | map(tostring) | join(" ")')" \
  = "Plain photo 80 60 16" ] || fail "thumbnail $(q '.databases[1]')"

# The damaged one.
[ "$(q '.databases[2] | keys | join(",")')" = "error,file" ] || fail "damaged $(q '.databases[2]')"
[ "kvref: $(q '.databases[2].error')" = "$(head -1 err.txt)" ] || fail "error text"

# Bytes that are not UTF-8 come back exactly from the _hex members; a
# caption that is valid UTF-8 comes back exactly from its string.
[ "$(q '.databases[3].file_hex')" = "$(printf '%s' "$latin1.pdb" | hex)" ] || fail "file_hex"
[ "$(q '.databases[3].name_hex')" = "$(printf '%s' "$latin1" | hex)" ] || fail "name_hex"
[ "$(q '.databases[4].title_hex')" = "$(printf '%s' "$latin1" | hex)" ] || fail "title_hex"
[ "$(q '.databases[4].caption_hex')" = "$(printf '%s' "$caption" | hex)" ] || fail "caption_hex"
# Stored text is decoded from the handheld's set.
[ "$(jq -j '.databases[4].caption' out.json | hex)" = \
  "$(printf '%s' $'say "hi" \\ \x1b[0m \xc3\xbf\xc3\xbe' | hex)" ] ||
  fail "caption string $(q '.databases[4].caption')"
[ "$(q '.databases[3].name')" = $'caf\xc3\xa9' ] || fail "decoded name $(q '.databases[3].name')"

# A character the handheld's set lacks is stored as '?', never as UTF-8;
# bytes the set leaves undefined still give a document that parses.
greek=$'\xce\xa9mega'
undefined=$'a\x81\x9b\x9d\x9e'
printf '%s\n%s\n%s\n' photo.jpg c "$greek" | "$kvref" > /dev/null 2>&1
cp photo_TN.pdb greek_TN.pdb
printf '%s\n%s\n%s\n' photo.jpg c "$undefined" | "$kvref" > /dev/null
"$kvref" show --json greek_TN.pdb photo_TN.pdb > more.json
jq -e . more.json > /dev/null || fail "not JSON: $(cat more.json)"
[ "$(jq -r '.databases[0].caption' more.json)" = '?mega' ] || fail "Greek caption"
[ "$(jq -r '.databases[0] | has("caption_hex")' more.json)" = false ] || fail "Greek caption_hex"
[ "$(jq -r '.databases[1].caption_hex' more.json)" = 61819b9d9e ] || fail "undefined caption_hex"
[ "$(jq -j '.databases[1].caption' more.json | hex)" = 61"$(printf 'efbfbd%.0s' 1 2 3 4)" ] ||
  fail "undefined bytes $(jq -r '.databases[1].caption' more.json)"
echo "show --json checks passed"
