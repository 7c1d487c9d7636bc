#!/bin/sh
# Installs the packages qvcore needs to build and test, when any is missing,
# and any further packages named as arguments. Debian/Ubuntu; runs apt-get
# as root (through sudo when not root).
set -e
packages="cmake g++ make pkg-config libhdf5-dev hdf5-tools python3-h5py python3-hdf5plugin python3-zstandard bitshuffle hdf5-filter-plugin hdf5-filter-plugin-blosc-serial hdf5-filter-plugin-zfp-serial zlib1g-dev googletest libgtest-dev libdeflate-dev liblz4-dev libzstd-dev libblosc-dev liblzf-dev libbz2-dev libaec-dev libseccomp-dev libpng-dev python3-pil python3-numpy python3-pytest python3-dask python3-distributed python3-xarray python3-h5netcdf python3-cloudpickle python3-fsspec python3-zarr python3-numcodecs python3-aiohttp nginx-light netcdf-bin chromium groff-base dpkg-dev file $*"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
