// Internal: what a type holds that decides whether its values can be moved
// as the bytes HDF5 stores, without HDF5 converting them.
#ifndef QV_ACCESS_STORED_TYPES_H
#define QV_ACCESS_STORED_TYPES_H

#include <hdf5.h>

namespace qv {

// Whether a variable-length string lies anywhere inside type.
bool holdsVariableString(hid_t type);

// Whether type, or any type inside it, is of that class (as H5Tget_class
// tells it: a variable-length string is of class H5T_STRING, not H5T_VLEN).
bool holdsClass(hid_t type, H5T_class_t typeClass);

// Whether values of memoryType are byte for byte the values stored as
// storedType: the two types are equal (HDF5 then copies without
// converting) and nothing in them is a reference or of variable length.
bool storedAsIs(hid_t storedType, hid_t memoryType);

}  // namespace qv

#endif
