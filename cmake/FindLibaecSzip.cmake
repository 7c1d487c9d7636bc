# libaec's szip interface (szlib.h, libsz), which Debian ships without a
# pkg-config or CMake file. Defines the imported target LibaecSzip::sz.
find_path(LibaecSzip_INCLUDE_DIR szlib.h)
find_library(LibaecSzip_LIBRARY sz)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibaecSzip REQUIRED_VARS LibaecSzip_LIBRARY LibaecSzip_INCLUDE_DIR)
if(LibaecSzip_FOUND AND NOT TARGET LibaecSzip::sz)
  add_library(LibaecSzip::sz UNKNOWN IMPORTED)
  set_target_properties(LibaecSzip::sz PROPERTIES
    IMPORTED_LOCATION "${LibaecSzip_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LibaecSzip_INCLUDE_DIR}")
endif()
mark_as_advanced(LibaecSzip_INCLUDE_DIR LibaecSzip_LIBRARY)
