// Describing a compound type member by member in plain records.
#include <climits>
#include <cstdlib>
#include <memory>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "read/read.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
struct HdfFreeDeleter {
  void operator()(void* p) const { H5free_memory(p); }
};

// The shape of a member: an array member is described by its element type
// and its extents, a plain member by its own type with rank 0.
struct MemberShape {
  qv::Handle elementType;
  int rank = 0;
  int dims[QV_MAX_RANK] = {0, 0, 0, 0};
};

bool shapeOf(hid_t memberType, const char* memberName, MemberShape* shape) {
  if (H5Tget_class(memberType) != H5T_ARRAY) {
    shape->elementType = qv::typeHandle(H5Tcopy(memberType));
    return static_cast<bool>(shape->elementType);
  }
  int rank = H5Tget_array_ndims(memberType);
  if (rank < 0 || rank > QV_MAX_RANK) {
    qv::verboseMessage("Member %s has %d array dimensions, at most %d can be described\n",
                       memberName, rank, QV_MAX_RANK);
    return false;
  }
  hsize_t extents[QV_MAX_RANK] = {0, 0, 0, 0};
  hid_t element = -1;
  if (qv::arrayTypeShape(memberType, extents, &element) < 0) return false;
  shape->elementType = qv::typeHandle(element);
  for (int i = 0; i < rank; ++i) {
    if (extents[i] > static_cast<hsize_t>(INT_MAX)) return false;
    shape->dims[i] = static_cast<int>(extents[i]);
  }
  shape->rank = rank;
  return true;
}

// The record of member index of compound, or nullptr (with a message where
// the cause is ours to tell).
CompoundTypeAttribute* describeMember(hid_t compound, unsigned index) {
  std::unique_ptr<char, HdfFreeDeleter> name(H5Tget_member_name(compound, index));
  qv::Handle memberType = qv::typeHandle(H5Tget_member_type(compound, index));
  if (!name || !memberType) return nullptr;
  std::size_t offset = H5Tget_member_offset(compound, index);
  MemberShape shape;
  if (!shapeOf(memberType.get(), name.get(), &shape)) return nullptr;
  qv::Handle native = qv::typeHandle(makeNativeType(shape.elementType.get()));
  if (!native) {
    qv::verboseMessage("Failed to convert to fixed type\n");
    return nullptr;
  }
  std::unique_ptr<char, FreeDeleter> format(typeIdToFormat(native.get()));
  if (!format) return nullptr;
  // An array member's size is that of one element; its rank and extents
  // give the rest of its shape.
  std::size_t size = H5Tget_size(shape.elementType.get());
  if (offset > static_cast<std::size_t>(INT_MAX) || size > static_cast<std::size_t>(INT_MAX)) {
    return nullptr;
  }
  return createCompoundTypeAttribute(name.get(), static_cast<int>(offset), format.get(),
                                     static_cast<int>(size), shape.rank, shape.dims);
}

}  // namespace

extern "C" CompoundTypeDescription* describeCompoundType(hid_t type) {
  CompoundTypeDescription* description = createCompoundTypeDescription();
  if (description == nullptr) {
    qv::verboseMessage("Failed to create datatype nodelist\n");
    return nullptr;
  }
  description->size = H5Tget_size(type);
  // Only a compound type has members to describe; any other type is
  // described by its size alone.
  int count = H5Tget_class(type) == H5T_COMPOUND ? H5Tget_nmembers(type) : 0;
  for (int i = 0; i < count; ++i) {
    CompoundTypeAttribute* member = describeMember(type, static_cast<unsigned>(i));
    if (member == nullptr || appendCompoundTypeAttribute(description, member) == 0) {
      destroyCompoundTypeAttribute(member);
      destroyCompoundTypeDescription(description);
      return nullptr;
    }
  }
  return description;
}
