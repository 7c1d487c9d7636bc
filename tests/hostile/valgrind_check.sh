#!/bin/sh
# Memcheck of every program's main paths and failure paths: no definitely or
# indirectly lost bytes, no invalid reads or writes, no use of uninitialised
# memory, and the exit status each run must have.
#
#   valgrind_check.sh TOOLS_DIR PYTHON
#
# TOOLS_DIR holds qvshow/qvshow, qvunpack/qvunpack and so on; PYTHON has
# h5py. Exit status 77 (skipped) when valgrind is not installed.
set -u
tools="$1"
python="$2"
tests="$(cd "$(dirname "$0")/.." && pwd)"
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvvalgrind.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$python" "$tests/pair/make_fields.py" fields.h5 || exit 1
head -c 100 fields.h5 >cut.h5
printf 'DATATYPE: DATASET\nFIELDNAME: /d\nDATASIZE: 4\nDATAFORMAT: int\nDIMS: []\n' >nodims.info
: >nodims.data
printf 'DATATYPE: DATASET\nFIELDNAME: /g/x\nDATASIZE: 1\nDATAFORMAT: char\nDIMS: [2]\n' >deep.info
printf 'ab' >deep.data

failures=0
error_status=99

# check EXPECTED_STATUS PROGRAM ARGS...: runs the program under memcheck.
check() {
  expected="$1"
  program="$2"
  shift 2
  valgrind --quiet --error-exitcode=$error_status --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --suppressions="$tests/hostile/library_initialisers.supp" \
    --log-file=memcheck.log "$tools/$program/$program" "$@" >/dev/null 2>program.err
  status=$?
  if [ "$status" -ne "$expected" ]; then
    failures=$((failures + 1))
    echo "FAILED: $program $* ended with $status, expected $expected"
    cat memcheck.log program.err
  fi
}

check 0 qvshow -h
check 0 qvshow -v
check 1 qvshow -x fields.h5
check 1 qvshow
check 0 qvshow fields.h5
check 0 qvshow -d fields.h5
check 1 qvshow missing.h5
check 1 qvshow cut.h5

check 0 qvunpack -h
check 1 qvunpack -i fields.h5 -o out
check 0 qvunpack -i fields.h5 -o f32 -f /f32
check 0 qvunpack -i fields.h5 -o product -f /PRODUCT_ID
check 0 qvunpack -i fields.h5 -o unit -f /f32/unit
check 0 qvunpack -i fields.h5 -o packed -f /packed
check 0 qvunpack -i fields.h5 -o text -f /text
check 1 qvunpack -i fields.h5 -o group -f /group
check 1 qvunpack -i fields.h5 -o none -f /none
check 1 qvunpack -d -i fields.h5 -o none -f /none
check 1 qvunpack -i missing.h5 -o out -f /f32
check 1 qvunpack -i cut.h5 -o out -f /f32

check 0 qvpack -v
check 1 qvpack -z 10 -i f32 -o out.h5
check 0 qvpack -i f32 -o f32.h5
check 0 qvpack -z 0 -i f32 -o f32-plain.h5
check 0 qvpack -i product -o product.h5
check 1 qvpack -i packed -o packed.h5
check 1 qvpack -i missing -o out.h5
check 1 qvpack -i nodims -o out.h5
check 1 qvpack -i deep -o out.h5
check 1 qvpack -d -i deep -o out.h5

check 0 qvsample write
check 0 qvsample read
check 1 qvsample

check 0 qvlook -h
check 1 qvlook -c jet -i fields.h5 -f /f32 -o look.png
check 0 qvlook -i fields.h5 -f /f32 -o look.png
check 0 qvlook -w 4 -n 5 -c gray -i fields.h5 -f /f32 -o look.png
check 0 qvlook -i fields.h5 -f /i32 -o look.png
check 1 qvlook -i fields.h5 -f /text -o look.png
check 1 qvlook -i fields.h5 -f /f32 -o /dev/full
check 1 qvlook -i cut.h5 -f /f32 -o look.png

# szip chunks of every pixel size, with scanlines padded to whole blocks
# and a partial last scanline with no padding: the values h5py reads, and
# qvlook's range of an image.
"$python" - <<'EOF_SZIP' || exit 1
import h5py
import numpy as np
with h5py.File("szip.h5", "w") as f:
    for dtype, shape, block in (("i1", (100,), 16), ("<i2", (100,), 16), ("<u2", (4099,), 8),
                                ("<i2", (37, 53), 32), ("<f4", (37, 53), 8),
                                ("<f8", (4099,), 16), ("<i4", (64, 64), 16)):
        name = "%s_%d_%d" % (dtype.strip("<"), int(np.prod(shape)), block)
        values = (np.arange(int(np.prod(shape))) % 97).reshape(shape).astype(dtype)
        f.create_dataset(name, data=values, chunks=shape, compression="szip",
                         compression_opts=("nn", block))
        f[name][...].tofile(name + ".bin")
    image = (np.arange(150000) % 1000).reshape(300, 500).astype("<i2")
    f.create_dataset("image", data=image, chunks=image.shape, compression="szip",
                     compression_opts=("nn", 16))
EOF_SZIP
for field in i1_100_16 i2_100_16 u2_4099_8 i2_1961_32 f4_1961_8 f8_4099_16 i4_4096_16; do
  check 0 qvunpack -i szip.h5 -o "szip-$field" -f "/$field"
  if ! cmp -s "szip-$field.data" "$field.bin"; then
    failures=$((failures + 1))
    echo "FAILED: qvunpack of the szip field /$field differs from h5py's values"
  fi
done
told="/image: 300 x 500 short, min 0, max 999, no-data none -> look.png (500 x 300)"
check 0 qvlook -i szip.h5 -f /image -o look.png
looked="$("$tools/qvlook/qvlook" -i szip.h5 -f /image -o look.png)"
if [ "$looked" != "$told" ]; then
  failures=$((failures + 1))
  echo "FAILED: qvlook of the szip image said: $looked"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures memcheck runs failed"
  exit 1
fi
echo "all memcheck runs clean"
