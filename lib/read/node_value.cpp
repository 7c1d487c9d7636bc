// Reading an attribute's or a dataset's value into its node: extents, native
// type, compound description, the values themselves and the format name.
#include "read/node_value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "access/stored_types.h"
#include "access/value_types.h"
#include "nodes/node_fields.h"
#include "read/read.h"

namespace qv {

namespace {

void say(const char* message) {
  if (message != nullptr) verboseMessage("%s", message);
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FormatName = std::unique_ptr<char, FreeDeleter>;

// The node as a fresh one is: no value, type, description or extents.
void clearEarlierValue(QV_Node* node) {
  releaseNodeValue(node);
  node->ndims = 0;
  std::memset(node->dims, 0, sizeof node->dims);
  copyField(node->format, sizeof node->format, "UNDEFINED");
}

struct Extents {
  int rank = 0;
  std::size_t points = 0;
  hsize_t dims[QV_MAX_SLAB_RANK] = {};
};

// The extents of space; a rank above what a node records only when
// anyRank (the node then records none).
bool readExtents(const QV_Node* node, hid_t space, const ValueMessages& messages, bool anyRank,
                 Extents* extents) {
  int rank = H5Sget_simple_extent_ndims(space);
  hssize_t points = H5Sget_simple_extent_npoints(space);
  if (rank < 0 || points < 0 || H5Sis_simple(space) < 0) {
    say(messages.notSimple);
    return false;
  }
  if (H5Sget_simple_extent_type(space) == H5S_NULL) {
    verboseMessage("%s has an empty dataspace and holds no value\n", node->name);
    return false;
  }
  if (rank > QV_MAX_SLAB_RANK || (rank > QV_MAX_RANK && !anyRank)) {
    verboseMessage("%s has rank %d; values of more than %d dimensions can't be read\n",
                   node->name, rank, QV_MAX_RANK);
    return false;
  }
  if (H5Sget_simple_extent_dims(space, extents->dims, nullptr) != rank) say(messages.dimsDiffer);
  // HDF5 counts the points in 64 bits and lets the count wrap; the extents
  // must describe exactly the buffer that the count sizes.
  std::size_t count = 0;
  if (!elementCount(rank, extents->dims, &count) || count != static_cast<std::size_t>(points)) {
    verboseMessage("%s has too many elements to be held in memory\n", node->name);
    return false;
  }
  extents->rank = rank;
  extents->points = static_cast<std::size_t>(points);
  return true;
}

// A value as read: its buffer (malloc'd), its length, the type it is laid
// out in and the size of one element.
struct ReadValue {
  void* buffer = nullptr;
  std::size_t bytes = 0;
  Handle type;
  std::size_t elementSize = 0;
  ~ReadValue() { std::free(buffer); }

  // A buffer for points elements of size bytes, zeroed so that the gaps a
  // native compound leaves between members hold no stale memory. Returns
  // false, with the message, when it can't be had.
  bool allocate(std::size_t size, std::size_t points, const ValueMessages& messages) {
    hsize_t count = points;
    if (size == 0 || !byteCount(size, 1, &count, &bytes)) {
      say(messages.noMemory);
      return false;
    }
    buffer = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (buffer == nullptr) {
      say(messages.noMemory);
      return false;
    }
    elementSize = size;
    return true;
  }
};

bool readFixed(Handle nativeType, std::size_t points, const ValueRead& read,
               const ValueMessages& messages, ReadValue* value) {
  if (!value->allocate(H5Tget_size(nativeType.get()), points, messages)) return false;
  if (read(nativeType.get(), value->buffer) < 0) {
    say(messages.readFailed);
    return false;
  }
  value->type = std::move(nativeType);
  return true;
}

// HDF5's strings of a variable-length read, given back to HDF5 when the
// scope ends.
class VariableStrings {
 public:
  VariableStrings(hid_t type, std::size_t points)
      : type_(type), points_(points),
        strings_(static_cast<char**>(std::calloc(points > 0 ? points : 1, sizeof(char*)))) {}
  ~VariableStrings() {
    if (strings_ == nullptr) return;
    if (points_ > 0) {
      hsize_t extent = points_;
      Handle space = spaceHandle(H5Screate_simple(1, &extent, nullptr));
      if (space) reclaimVariableData(type_, space.get(), strings_);
    }
    std::free(strings_);
  }
  VariableStrings(const VariableStrings&) = delete;
  VariableStrings& operator=(const VariableStrings&) = delete;

  char** strings() const { return strings_; }

 private:
  hid_t type_;
  std::size_t points_;
  char** strings_;
};

// Reads variable-length strings and lays them out as fixed-length,
// null-terminated strings, each as long as the longest plus its terminator.
bool readVariableStrings(Handle nativeType, std::size_t points, const ValueRead& read,
                         const ValueMessages& messages, ReadValue* value) {
  VariableStrings readStrings(nativeType.get(), points);
  char** strings = readStrings.strings();
  if (strings == nullptr) {
    say(messages.noMemory);
    return false;
  }
  if (read(nativeType.get(), strings) < 0) {
    say(messages.readFailed);
    return false;
  }
  std::size_t longest = 0;
  for (std::size_t i = 0; i < points; ++i) {
    if (strings[i] != nullptr) longest = std::max(longest, std::strlen(strings[i]));
  }
  std::size_t element = longest + 1;
  if (!value->allocate(element, points, messages)) return false;
  char* packed = static_cast<char*>(value->buffer);
  for (std::size_t i = 0; i < points; ++i) {
    if (strings[i] != nullptr) std::memcpy(packed + i * element, strings[i], std::strlen(strings[i]));
  }
  value->type = typeHandle(H5Tcopy(H5T_C_S1));
  if (!value->type) return false;
  H5Tset_size(value->type.get(), element);
  H5Tset_strpad(value->type.get(), H5T_STR_NULLTERM);
  H5Tset_cset(value->type.get(), H5Tget_cset(nativeType.get()));
  return true;
}

// The compound description of a native compound type, tied to the stored
// type's committed type when there is one.
bool describeValue(QV_Node* node, hid_t storedType, hid_t nativeType,
                   const ValueMessages& messages) {
  if (holdsVariableString(nativeType)) {
    verboseMessage("%s holds variable-length strings inside a compound; it can't be read\n",
                   node->name);
    return false;
  }
  CompoundTypeDescription* description = describeCompoundType(nativeType);
  if (description == nullptr) {
    say(messages.noDescription);
    return false;
  }
  if (H5Tcommitted(storedType) > 0) committedTypeNumber(storedType, description->objno);
  node->compoundDescription = description;
  return true;
}

}  // namespace

void committedTypeNumber(hid_t committedType, unsigned long objno[2]) {
  ObjectId id;
  if (!objectIdOf(committedType, &id)) return;
  objno[0] = id.objno[0];
  objno[1] = id.objno[1];
}

bool fillNodeValue(QV_Node* node, hid_t storedType, hid_t space, const ValueRead& read,
                   const ValueMessages& messages, bool anyRank) {
  clearEarlierValue(node);
  Extents extents;
  if (!readExtents(node, space, messages, anyRank && !read, &extents)) return false;
  if (refusesValuesOf(node->name, storedType)) return false;
  Handle nativeType = typeHandle(valueTypeOf(storedType));
  if (!nativeType) {
    say(messages.noNativeType);
    return false;
  }
  node->elementSize = H5Tget_size(storedType);
  H5T_class_t nativeClass = H5Tget_class(nativeType.get());
  if (nativeClass == H5T_COMPOUND &&
      !describeValue(node, storedType, nativeType.get(), messages)) {
    return false;
  }
  FormatName format(valueFormatOf(storedType, nativeType.get()));
  if (!format) {
    sayClassRefused(node->name, className(storedType));
    return false;
  }

  ReadValue value;
  bool variable = nativeClass == H5T_STRING && H5Tis_variable_str(nativeType.get()) > 0;
  bool done = false;
  if (!read) {
    // Described only: the values are read later, in slabs.
    if (variable) return false;
    value.type = std::move(nativeType);
    done = true;
  } else if (variable) {
    done = readVariableStrings(std::move(nativeType), extents.points, read, messages, &value);
  } else {
    done = readFixed(std::move(nativeType), extents.points, read, messages, &value);
  }
  if (!done) return false;

  copyField(node->format, sizeof node->format, format.get());
  if (extents.rank <= QV_MAX_RANK) {
    node->ndims = extents.rank;
    std::memcpy(node->dims, extents.dims, sizeof node->dims);
  }
  // A packed string's element is the fixed length it was given, which is
  // what the buffer holds; otherwise the stored size stands.
  if (variable) node->elementSize = value.elementSize;
  node->typeId = value.type.release();
  if (read) placeNodeData(node, std::exchange(value.buffer, nullptr), value.bytes);
  node->mark = MARK_NONE;
  return true;
}

}  // namespace qv
