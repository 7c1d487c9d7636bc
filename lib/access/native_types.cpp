// Reduction of a stored HDF5 type to an equivalent type in the memory layout
// of the running platform.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"

namespace {

constexpr int kMaxMemberDims = 4;

hid_t nativeInteger(hid_t stored, std::size_t size) {
  hid_t base = size == 1 ? H5T_NATIVE_SCHAR
               : size == 2 ? H5T_NATIVE_SHORT
               : size <= 4 ? H5T_NATIVE_INT
                           : H5T_NATIVE_LLONG;
  hid_t copy = H5Tcopy(base);
  if (copy >= 0) H5Tset_sign(copy, H5Tget_sign(stored));
  return copy;
}

hid_t nativeFloat(std::size_t size) {
  hid_t base = size <= 4 ? H5T_NATIVE_FLOAT : size <= 8 ? H5T_NATIVE_DOUBLE : H5T_NATIVE_LDOUBLE;
  return H5Tcopy(base);
}

// A C string base given the stored size and padding. The character set is
// kept: HDF5 does not convert between ASCII and UTF-8, so a UTF-8 string is
// read as the bytes it holds. A variable-length string stays variable-length.
qv::Handle stringFrom(hid_t base, hid_t stored) {
  qv::Handle copy = qv::typeHandle(H5Tcopy(base));
  if (!copy) return copy;
  if (H5Tis_variable_str(stored) > 0) {
    H5Tset_size(copy.get(), H5T_VARIABLE);
  } else {
    H5Tset_size(copy.get(), H5Tget_size(stored));
  }
  H5Tset_strpad(copy.get(), H5Tget_strpad(stored));
  H5Tset_cset(copy.get(), H5Tget_cset(stored));
  return copy;
}

hid_t nativeString(hid_t stored) {
  qv::Handle c = stringFrom(H5T_C_S1, stored);
  if (c && H5Tequal(c.get(), stored) >= 0) return c.release();
  qv::Handle fortran = stringFrom(H5T_FORTRAN_S1, stored);
  if (fortran && H5Tequal(fortran.get(), stored) >= 0) return fortran.release();
  return -1;
}

hid_t nativeBitfield(hid_t stored) {
  hid_t copy = H5Tcopy(stored);
  if (copy >= 0) {
    H5Tset_offset(copy, 0);
    H5Tset_order(copy, H5T_ORDER_LE);
  }
  return copy;
}

struct NativeMember {
  std::string name;
  qv::Handle type;  // native element type
  int ndims = 0;
  hsize_t dims[kMaxMemberDims] = {0, 0, 0, 0};
  std::size_t offset = 0;
};

// The member's native element type and its array shape: an array member is
// a member whose type is an array type; its elements are made native.
bool nativeMember(hid_t compound, unsigned index, NativeMember* member) {
  qv::Handle stored = qv::typeHandle(H5Tget_member_type(compound, index));
  if (!stored) return false;
  if (H5Tget_class(stored.get()) == H5T_ARRAY) {
    int rank = H5Tget_array_ndims(stored.get());
    if (rank < 0 || rank > kMaxMemberDims) {
      qv::verboseMessage("No of dims not between 0-4\n");
      return false;
    }
    hid_t element = -1;
    if (qv::arrayTypeShape(stored.get(), member->dims, &element) < 0) return false;
    qv::Handle elementOwner = qv::typeHandle(element);
    member->type = qv::typeHandle(makeNativeType(element));
    member->ndims = rank;
  } else {
    member->type = qv::typeHandle(makeNativeType(stored.get()));
  }
  if (!member->type) return false;
  char* name = H5Tget_member_name(compound, index);
  if (name == nullptr) return false;
  member->name = name;
  H5free_memory(name);
  return true;
}

hid_t nativeCompound(hid_t stored) {
  int count = H5Tget_nmembers(stored);
  if (count < 0) return -1;
  std::vector<NativeMember> members(static_cast<std::size_t>(count));
  std::size_t running = 0;
  for (int i = 0; i < count; ++i) {
    NativeMember& member = members[static_cast<std::size_t>(i)];
    if (!nativeMember(stored, static_cast<unsigned>(i), &member)) return -1;
    std::size_t elementSize = H5Tget_size(member.type.get());
    std::size_t elements = 1;
    for (int d = 0; d < member.ndims; ++d) elements *= member.dims[d];
    // The member stays where the running offset is; rounding only widens
    // the room it takes, so any gap lies after it.
    member.offset = running;
    std::size_t rounded = elementSize == 0 ? running
                          : (running + elementSize - 1) / elementSize * elementSize;
    running = rounded + elements * elementSize;
  }
  hid_t result = H5Tcreate(H5T_COMPOUND, running);
  if (result < 0) return result;
  for (const NativeMember& member : members) {
    qv::Handle placed = qv::typeHandle(qv::makeArrayType(member.type.get(), member.ndims, member.dims));
    if (placed) H5Tinsert(result, member.name.c_str(), member.offset, placed.get());
  }
  return result;
}

hid_t nativeTypeOf(hid_t type) {
  std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
      return nativeInteger(type, size);
    case H5T_FLOAT:
      return nativeFloat(size);
    case H5T_TIME:
      std::fputs("the type of the data is TIME\n", stdout);
      std::fflush(stdout);
      return -1;
    case H5T_STRING:
      return nativeString(type);
    case H5T_BITFIELD:
      return nativeBitfield(type);
    case H5T_OPAQUE:
    case H5T_REFERENCE:
    case H5T_ENUM:
      return H5Tcopy(type);
    case H5T_COMPOUND:
      return nativeCompound(type);
    default:
      std::fputs("HRRM, I don't recognize this datatype\n", stdout);
      std::fflush(stdout);
      return -1;
  }
}

}  // namespace

// A compound's members are gathered in C++ containers; running out of memory
// there is a failure like any other, not an exception for a C caller.
extern "C" hid_t makeNativeType(hid_t type) {
  try {
    return nativeTypeOf(type);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
