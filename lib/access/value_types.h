// Internal: the type a field's values are read in and named by, where that
// is not simply the native form of the stored type.
#ifndef QV_ACCESS_VALUE_TYPES_H
#define QV_ACCESS_VALUE_TYPES_H

#include <hdf5.h>

namespace qv {

// The type the values of storedType are read in: its native type, but for
// an enumeration the native type of its base integer, so that the values
// come as the integers stored. A new handle (the caller closes it) or -1.
hid_t valueTypeOf(hid_t storedType);

// The format name of values of storedType read in valueType (as
// valueTypeOf gives it), a new string the caller frees: "hbool" for a
// boolean (an enumeration of exactly FALSE = 0 and TRUE = 1, as h5py
// stores bool) whose base has the size of HDF5's boolean type, otherwise
// what typeIdToFormat names valueType; nullptr when it has no name.
char* valueFormatOf(hid_t storedType, hid_t valueType);

// HDF5's name of the class of type: "integer", "bitfield", "reference",
// "variable-length sequence", ...
const char* className(hid_t type);

// className of storedType when its values have no format name in any form
// and HDF5 cannot read them as numbers (time, opaque, reference,
// variable-length sequence, array); nullptr for the other classes.
const char* refusedClassName(hid_t storedType);

// Says, as a reason, that the values of the field name are of the class
// refused, which qvcore does not read.
void sayClassRefused(const char* name, const char* refused);

// Whether the values of the field name, of storedType, have no format name
// (refusedClassName); if so the library says so in one line naming the
// class.
bool refusesValuesOf(const char* name, hid_t storedType);

}  // namespace qv

#endif
