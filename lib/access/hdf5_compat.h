/* Internal: the one place for HDF5 calls whose names or forms differ
   between HDF5 releases (object numbers, iteration, comments, array
   members). Everything else calls HDF5 directly. */
#ifndef QV_ACCESS_HDF5_COMPAT_H
#define QV_ACCESS_HDF5_COMPAT_H

#include <hdf5.h>

namespace qv {

/* Identity of an object within an open file set: the file number and the
   object number, as two unsigned longs (the form H5Gget_objinfo reported). */
struct ObjectId {
  unsigned long fileno = 0;
  unsigned long objno[2] = {0, 0};
  bool operator==(const ObjectId& o) const {
    return fileno == o.fileno && objno[0] == o.objno[0] && objno[1] == o.objno[1];
  }
};

/* Fills id for an open object. Returns false when HDF5 cannot tell. */
bool objectIdOf(hid_t object, ObjectId* id);

/* What a listing needs of the object a link of group points to, read from
   its header without opening it and without following soft or external
   links: its kind (H5O_TYPE_GROUP, _DATASET or _NAMED_DATATYPE; or
   H5O_TYPE_UNKNOWN for soft, external and user-defined links and for
   anything that cannot be queried, and then nothing else is filled), its
   identity, its number of attributes and whether it tracks their creation
   order. */
struct LinkTarget {
  H5O_type_t type = H5O_TYPE_UNKNOWN;
  ObjectId id;
  hsize_t attributeCount = 0;
  bool tracksAttributeOrder = false;
};
LinkTarget linkTarget(hid_t group, const char* name, const H5L_info_t* info);

/* Visits the attributes of target, the object called name in group, in the
   order of iterateAttributes, without opening the object: visit gets group
   as its location and no attribute information. Returns 0, a visitor's
   nonzero result, or a negative value when an attribute can't be read. */
herr_t iterateAttributesOf(hid_t group, const char* name, const LinkTarget& target,
                           H5A_operator2_t visit, void* data);

/* Visits the links of group in increasing name order. */
herr_t iterateMembersByName(hid_t group, H5L_iterate_t visit, void* data);

/* Visits the attributes of object: in creation order where the object
   tracks it, otherwise in the object header's own order. */
herr_t iterateAttributes(hid_t object, H5A_operator2_t visit, void* data);

/* Releases the memory HDF5 allocated for the variable-length values that a
   read of type into buffer (laid out as space describes) produced. */
herr_t reclaimVariableData(hid_t type, hid_t space, void* buffer);

/* Sets the comment of the object called name under location. */
herr_t setObjectComment(hid_t location, const char* name, const char* comment);

/* Shape of an array type: its rank and extents (up to 4 are copied) and a
   new handle of its element type (the caller closes it). Returns the rank,
   or a negative value when type is not an array type. */
int arrayTypeShape(hid_t type, hsize_t dims[4], hid_t* elementType);

/* Makes an array type of element with the given rank and extents, or
   returns a copy of element for rank 0. The caller closes the result. */
hid_t makeArrayType(hid_t element, int ndims, const hsize_t* dims);

/* What the chunk index of a chunked dataset holds for the chunk whose first
   element is at offset: whether it was ever written, its stored size in
   bytes and its filter mask (bit i set: filter i was skipped). Returns false
   when HDF5 cannot tell. */
struct StoredChunk {
  bool written = false;
  hsize_t bytes = 0;
  unsigned filterMask = 0;
};
bool storedChunkAt(hid_t dataset, const hsize_t* offset, StoredChunk* chunk);

/* Reads the stored (still filtered) bytes of the chunk at offset into
   buffer, which holds bytes, and its filter mask. */
herr_t readStoredChunk(hid_t dataset, const hsize_t* offset, void* buffer, hsize_t bytes,
                       unsigned* filterMask);

}  // namespace qv

#endif
