// What a type holds that decides whether its values can be moved as stored.
#include "access/stored_types.h"

#include "access/handle.h"

namespace qv {

namespace {

// Whether test holds for type or for any type inside it (the element of an
// array, the members of a compound, at any depth).
template <typename Test>
bool anyPart(hid_t type, const Test& test) {
  if (test(type)) return true;
  switch (H5Tget_class(type)) {
    case H5T_ARRAY: {
      Handle element = typeHandle(H5Tget_super(type));
      return element && anyPart(element.get(), test);
    }
    case H5T_COMPOUND: {
      int count = H5Tget_nmembers(type);
      for (int i = 0; i < count; ++i) {
        Handle member = typeHandle(H5Tget_member_type(type, static_cast<unsigned>(i)));
        if (member && anyPart(member.get(), test)) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

bool holdsVariableString(hid_t type) {
  return anyPart(type, [](hid_t part) {
    return H5Tget_class(part) == H5T_STRING && H5Tis_variable_str(part) > 0;
  });
}

bool holdsClass(hid_t type, H5T_class_t typeClass) {
  return anyPart(type, [typeClass](hid_t part) { return H5Tget_class(part) == typeClass; });
}

bool storedAsIs(hid_t storedType, hid_t memoryType) {
  return H5Tequal(storedType, memoryType) > 0 && H5Tdetect_class(memoryType, H5T_VLEN) == 0 &&
         H5Tdetect_class(memoryType, H5T_REFERENCE) == 0 && !holdsVariableString(memoryType);
}

}  // namespace qv
