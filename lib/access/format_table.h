/* Internal: the table of format names and the predefined native types they
   stand for. */
#ifndef QV_ACCESS_FORMAT_TABLE_H
#define QV_ACCESS_FORMAT_TABLE_H

#include <hdf5.h>

#include <cstddef>

namespace qv {

struct FormatEntry {
  const char* name;
  hid_t (*nativeType)();  // the predefined type; H5T_NATIVE_* are run-time ids
};

/* The rows in table order (the order formatToTypeId tries them). */
const FormatEntry* formatTable(std::size_t* count);

/* The rows in the order typeIdToFormat compares them (ties go to the
   earlier one). */
const FormatEntry* const* formatComparisonOrder(std::size_t* count);

}  // namespace qv

#endif
