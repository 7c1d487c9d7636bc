# libaec (libaec.h, libaec), which Debian ships without a pkg-config or
# CMake file. Defines the imported target Libaec::aec.
find_path(Libaec_INCLUDE_DIR libaec.h)
find_library(Libaec_LIBRARY aec)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libaec REQUIRED_VARS Libaec_LIBRARY Libaec_INCLUDE_DIR)
if(Libaec_FOUND AND NOT TARGET Libaec::aec)
  add_library(Libaec::aec UNKNOWN IMPORTED)
  set_target_properties(Libaec::aec PROPERTIES
    IMPORTED_LOCATION "${Libaec_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Libaec_INCLUDE_DIR}")
endif()
mark_as_advanced(Libaec_INCLUDE_DIR Libaec_LIBRARY)
