#!/bin/sh
# install_and_link.sh BUILD_DIR SOURCE_DIR QVSAMPLE CC CXX
set -e
build="$1"; here="$2"; qvsample="$3"; cc="$4"; cxx="$5"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvinstall-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/libqvcore.a include/qvcore/qvcore.h include/qvcore/nodes/nodes.h \
         lib/cmake/qvcore/qvcoreConfig.cmake lib/pkgconfig/qvcore.pc \
         bin/qvshow bin/qvunpack bin/qvpack bin/qvsample; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

(cd "$work" && "$qvsample" write >/dev/null 2>&1)
# The sample's /data is one deflated chunk: fetching it needs libdeflate and
# OpenMP, so the consumers prove the package carries both. h5dump reads the
# values the consumers must write.
h5dump -d /data -b NATIVE -o "$work/data.expected" "$work/tesk_image_file.hdf" >/dev/null
expected="/PRODUCT_ID
/TeskInfoObject
/data
/info"

# C, through pkg-config.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
  "$cc" -std=c99 -Wall -Wextra -Werror "$here/list_nodes.c" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs qvcore) \
  -o "$work/list_nodes_c"
got="$(cd "$work" && ./list_nodes_c tesk_image_file.hdf /data data.c)"
[ "$got" = "$expected" ] || { echo "C program listed:"; echo "$got"; exit 1; }
cmp "$work/data.c" "$work/data.expected" || { echo "C program fetched other values"; exit 1; }

# C++, through the CMake package.
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DSOURCE_DIR="$here" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/consumer" >/dev/null
got="$(cd "$work" && ./consumer/list_nodes_cpp tesk_image_file.hdf /data data.cpp)"
[ "$got" = "$expected" ] || { echo "C++ program listed:"; echo "$got"; exit 1; }
cmp "$work/data.cpp" "$work/data.expected" || { echo "C++ program fetched other values"; exit 1; }
echo "installed package builds and runs from C and C++"
