// Write primitives for datatypes: committed, string and compound types.

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "write/creation_lists.h"
#include "write/write.h"
#include "write/write_failure.h"

extern "C" {

// Wraps HDF5's datatype calls so that types can be built, resized, committed and closed through
// plain C functions that pass HDF5's status on. The by-format inserters turn the name into a
// temporary member type and then go through the by-handle ones; array members are wrapped in a
// temporary array type. A compound copies the member type when it is inserted, so these
// temporaries can be closed on return. The compound gets its full size at creation, before members
// are placed at their offsets.
herr_t commitType(hid_t location, const char* name, hid_t type) {
  qv::Handle creation = qv::untimedCreationList(H5P_DATATYPE_CREATE);
  if (!creation) return -1;
  return H5Tcommit2(location, name, type, H5P_DEFAULT, creation.get(), H5P_DEFAULT);
}

hid_t createStringType(size_t length) {
  hid_t type = H5Tcopy(H5T_C_S1);
  if (type >= 0) H5Tset_size(type, length);
  return type;
}

herr_t setTypeSize(hid_t type, size_t size) { return H5Tset_size(type, size); }

herr_t closeType(hid_t type) { return qv::statusWithReason(H5Tclose(type)); }

hid_t createCompoundType(size_t size) { return H5Tcreate(H5T_COMPOUND, size); }

herr_t insertMember(hid_t compound, const char* name, size_t offset, hid_t memberType) {
  return H5Tinsert(compound, name, offset, memberType);
}

herr_t insertArrayMember(hid_t compound, const char* name, size_t offset, int ndims,
                         const size_t* extents, hid_t memberType) {
  // Bounds the copy below, since dims has H5S_MAX_RANK entries. A null extents is accepted only
  // for ndims 0, where the loop reads nothing.
  if (ndims < 0 || ndims > H5S_MAX_RANK || (ndims > 0 && extents == nullptr)) return -1;
  hsize_t dims[H5S_MAX_RANK] = {};
  for (int i = 0; i < ndims; ++i) dims[i] = extents[i];
  qv::Handle array = qv::typeHandle(qv::makeArrayType(memberType, ndims, dims));
  if (!array) return -1;
  return H5Tinsert(compound, name, offset, array.get());
}

herr_t insertMemberByFormat(hid_t compound, const char* name, size_t offset,
                            const char* format) {
  qv::Handle member = qv::typeHandle(formatToTypeId(format));
  if (!member) return -1;
  return insertMember(compound, name, offset, member.get());
}

herr_t insertArrayMemberByFormat(hid_t compound, const char* name, size_t offset, int ndims,
                                 const size_t* extents, const char* format) {
  qv::Handle member = qv::typeHandle(formatToTypeId(format));
  if (!member) return -1;
  return insertArrayMember(compound, name, offset, ndims, extents, member.get());
}

}  // extern "C"
