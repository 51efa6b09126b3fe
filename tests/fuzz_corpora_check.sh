#!/usr/bin/env bash
# Replays the fuzz targets' seed corpora, written now by fuzz/make-seeds
# (databases made by the program under test), through the same code as the
# targets: the FuzzRegressions tests with KVREF_FUZZ_CORPUS set.
# Usage: fuzz_corpora_check.sh path/to/kvref_tests path/to/kvref source-folder
set -uo pipefail
tests=$1 kvref=$2 src=$3
for tool in convert cjpeg jpegtran exiftool python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: no corpora to replay"
    exit 77
  fi
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

if ! KVREF=$kvref "$src/fuzz/make-seeds" "$dir/corpus" >"$dir/log" 2>&1; then
  cat "$dir/log"
  echo "fuzz/make-seeds failed"
  exit 1
fi
for target in fuzz_picture fuzz_bitmap fuzz_dialogue fuzz_profile fuzz_jpeg_dc fuzz_jpeg_dc_diff \
  fuzz_jpeg_reduced fuzz_jpeg_reduced_diff \
  fuzz_pdb_reader fuzz_extract fuzz_captions; do
  if [ -z "$(ls -A "$dir/corpus/$target" 2>/dev/null)" ]; then
    echo "no corpus for $target"
    exit 1
  fi
done
KVREF_FUZZ_CORPUS=$dir/corpus "$tests" --gtest_filter='FuzzRegressions.*' --gtest_brief=1
