#!/bin/sh
# install_and_link.sh BUILD_DIR SOURCE_DIR QVSAMPLE CC CXX
# Installs qvcore into a scratch prefix and builds C and C++ programs against
# the installed package (through pkg-config and through the CMake package,
# static and shared), which list the nodes of the sample file.
set -e
build="$1"; here="$2"; qvsample="$3"; cc="$4"; cxx="$5"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvinstall-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/libqvcore.a lib/libqvcore.so lib/libqvcore.so.0 \
         include/qvcore/qvcore.h include/qvcore/qvcore.hpp include/qvcore/qv_api.h \
         include/qvcore/nodes/nodes.h \
         lib/cmake/qvcore/qvcoreConfig.cmake lib/pkgconfig/qvcore.pc \
         lib/pkgconfig/qvcore-static.pc \
         share/man/man1/qvshow.1.gz share/man/man5/qvfieldpair.5.gz share/man/man3/qvcore.3.gz \
         bin/qvshow bin/qvunpack bin/qvpack bin/qvsample bin/qvlook; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

(cd "$work" && "$qvsample" write >/dev/null 2>&1)
# The sample's /data is one deflated chunk: fetching it needs libdeflate and
# OpenMP, so the consumers prove the package carries both. h5dump reads the
# values the C programs must write.
h5dump -d /data -b NATIVE -o "$work/data.expected" "$work/tesk_image_file.hdf" >/dev/null
names="/PRODUCT_ID
/TeskInfoObject
/data
/info"
values="/data 10 x 10, last 99"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"

# uses_shared PROGRAM: whether it loads libqvcore.so.0.
uses_shared() { readelf -d "$1" | grep -q 'NEEDED.*\[libqvcore\.so\.0\]'; }

# check NAME PROGRAM EXPECTED LINKAGE: runs it on the sample file.
check() {
  got="$(cd "$work" && LD_LIBRARY_PATH="$prefix/lib" "$2" tesk_image_file.hdf)"
  [ "$got" = "$3" ] || { echo "$1 listed:"; echo "$got"; exit 1; }
  if [ "$4" = shared ]; then
    uses_shared "$2" || { echo "$1 does not load libqvcore.so.0"; exit 1; }
  elif uses_shared "$2"; then
    echo "$1 loads libqvcore.so.0"; exit 1
  fi
}

# C, through pkg-config: qvcore links the shared library, qvcore-static the
# static one.
for pc in qvcore qvcore-static; do
  "$cc" -std=c99 -Wall -Wextra -Werror "$here/list_nodes.c" \
    $(pkg-config --cflags --libs "$pc") -o "$work/list_nodes_$pc"
done
check "C program (qvcore.pc)" "$work/list_nodes_qvcore" "$names" shared
check "C program (qvcore-static.pc)" "$work/list_nodes_qvcore-static" "$names" static
for pc in qvcore qvcore-static; do
  (cd "$work" && LD_LIBRARY_PATH="$prefix/lib" "./list_nodes_$pc" tesk_image_file.hdf /data \
     "data.$pc" >/dev/null) || { echo "C program ($pc.pc) failed to fetch /data"; exit 1; }
  cmp "$work/data.$pc" "$work/data.expected" || { echo "C program ($pc.pc) fetched other values"; exit 1; }
done

# C++ with qvcore.hpp, through pkg-config alone.
"$cxx" -std=c++17 -Wall -Wextra -Werror "$here/list_nodes.cpp" \
  $(pkg-config --cflags --libs qvcore) -o "$work/list_nodes_pc_cpp"
check "C++ program (qvcore.pc)" "$work/list_nodes_pc_cpp" "$names
$values" shared

# C++ with qvcore.hpp, through the CMake package.
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DSOURCE_DIR="$here" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/consumer" >/dev/null
check "C++ program (qvcore::qvcore)" "$work/consumer/list_nodes_cpp" "$names
$values" static
check "C++ program (qvcore::qvcore_shared)" "$work/consumer/list_nodes_shared" "$names
$values" shared
echo "installed package builds and runs from C and C++, static and shared"
