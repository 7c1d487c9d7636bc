# Packages of the installed tree: `cpack -G DEB` (one Debian package,
# qvcore, its Depends worked out by dpkg-shlibdeps from the programs' and the
# library's shared libraries) and `cpack -G TGZ`, both run from the build
# directory.
set(CPACK_PACKAGE_NAME qvcore)
set(CPACK_PACKAGE_VENDOR "qvcore")
set(CPACK_PACKAGE_CONTACT "qvcore maintainers <qvcore@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "flat node-list access to HDF5 files, and programs to list and move fields")
string(REPLACE ";" ", " QV_PROGRAM_WORDS "${QV_PROGRAMS}")
set(CPACK_PACKAGE_DESCRIPTION "qvcore presents an HDF5 file as a flat, ordered list of nodes and
reads or writes their values. The package holds the programs
${QV_PROGRAM_WORDS};
the static and the shared library, the C and C++ headers, a CMake
package, pkg-config files, manual pages and the Python package qvcore.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian package installs below /usr; the archive holds the tree as it
# is (bin, lib, ...), to be unpacked under any prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generators.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for libqvcore.so.0, and the ldconfig trigger with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# What the headers and the CMake package need of a caller's system.
# qvcore.to_dask and the xarray backend import Dask and xarray when used.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhdf5-dev, pkg-config, python3-dask, python3-distributed, python3-xarray")
# qvcore decodes the common filters itself; Debian's HDF5 filter plugins let
# the other HDF5 tools on the machine read the same files. The Python
# package needs Debian's python3 and NumPy; bash-completion loads the
# programs' completions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hdf5-filter-plugin, hdf5-filter-plugin-blosc-serial, bitshuffle, python3, python3-numpy, bash-completion")
# The Python package's byte-compiled files, made at install and at any
# import as root, removed before the package is.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
