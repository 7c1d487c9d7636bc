#!/bin/sh
# A short fuzz run of every target with a fixed seed (about a minute each),
# built with clang in a build directory of its own. Fails on a finding in our
# code; faults inside the HDF5 library are reported and tolerated.
#
# QV_FUZZ_BUILD_DIR (default build-fuzz) and QV_FUZZ_SECONDS (default 60)
# change where it builds and how long each target runs; the filter decoders'
# targets run QV_FUZZ_DECODER_SECONDS each (default 20).
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tests/fuzz"
build="${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${QV_FUZZ_SECONDS:-60}"
decoder_seconds="${QV_FUZZ_DECODER_SECONDS:-20}"
decoders="lz4 bitshuffle zstd blosc bzip2 lzf szip segments"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QV_JOBS:-8}" --target fuzz_info_file fuzz_options fuzz_read fuzz_chunk_index \
  $(for d in $decoders; do echo "fuzz_$d"; done) >/dev/null

work="$build/fuzz-smoke"
rm -rf "$work"
mkdir -p "$work/hdf5-seeds" "$work/fixtures"
/usr/bin/python3 "$here/make_seeds.py" "$work/hdf5-seeds"
/usr/bin/python3 "$root/tests/fixtures/make_fixtures.py" "$work/fixtures" >/dev/null
cp "$work"/fixtures/*.h5 "$work/hdf5-seeds/"
/usr/bin/python3 "$here/make_decoder_seeds.py" "$work/decoder-seeds"
/usr/bin/python3 "$here/make_index_seeds.py" "$work/index-seeds"

status=0
"$here/run_target.sh" "$build/fuzz/fuzz_info_file" "$seconds" "$work/info" "$here/seeds/info" ||
  status=1
"$here/run_target.sh" "$build/fuzz/fuzz_options" "$seconds" "$work/options" \
  "$here/seeds/options" || status=1
"$here/run_target.sh" "$build/fuzz/fuzz_read" "$seconds" "$work/read" "$work/hdf5-seeds" ||
  status=1
"$here/run_target.sh" "$build/fuzz/fuzz_chunk_index" "$seconds" "$work/chunk-index" \
  "$work/index-seeds" || status=1
for d in $decoders; do
  # The seeds made afresh, and those kept because they once found a fault.
  kept="$here/seeds/$d"
  [ -d "$kept" ] || kept=""
  "$here/run_target.sh" "$build/fuzz/fuzz_$d" "$decoder_seconds" "$work/$d" \
    "$work/decoder-seeds/$d" $kept || status=1
done
exit $status
