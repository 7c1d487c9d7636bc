#!/bin/sh
# Installs what is missing, builds everything and shows the whole system at
# work in a scratch directory: the sample file written and read back, listed,
# two fields exported and one imported into a new file, and a quick-look
# picture of the sample's image.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-deps.sh"
build="${QV_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" "$build"
tools="$build/tools"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qvdemo-XXXXXX")"
cd "$scratch"
echo "Working in $scratch"

step() {
  echo
  echo "\$ $*"
  prog="$1"
  shift
  "$tools/$prog/$prog" "$@"
}
show() {
  echo
  echo "\$ cat $1"
  cat "$1"
}

step qvsample write
step qvsample read
step qvshow tesk_image_file.hdf
step qvunpack -i tesk_image_file.hdf -o data -f /data
show data.info
echo "(data.data holds $(wc -c < data.data) bytes)"
step qvunpack -i tesk_image_file.hdf -o product -f /PRODUCT_ID
show product.info
echo "(product.data holds $(wc -c < product.data) bytes)"
step qvpack -i data -o repacked.h5
step qvshow repacked.h5
step qvlook -i tesk_image_file.hdf -f /data -o data.png
echo "(the picture of /data is $scratch/data.png)"
echo
echo "Done. The files are in $scratch"
