// What a type holds that decides whether its values can be moved as stored.
#include "access/stored_types.h"

#include "access/handle.h"

namespace qv {

bool holdsVariableString(hid_t type) {
  switch (H5Tget_class(type)) {
    case H5T_STRING:
      return H5Tis_variable_str(type) > 0;
    case H5T_ARRAY: {
      Handle element = typeHandle(H5Tget_super(type));
      return element && holdsVariableString(element.get());
    }
    case H5T_COMPOUND: {
      int count = H5Tget_nmembers(type);
      for (int i = 0; i < count; ++i) {
        Handle member = typeHandle(H5Tget_member_type(type, static_cast<unsigned>(i)));
        if (member && holdsVariableString(member.get())) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool storedAsIs(hid_t storedType, hid_t memoryType) {
  return H5Tequal(storedType, memoryType) > 0 && H5Tdetect_class(memoryType, H5T_VLEN) == 0 &&
         H5Tdetect_class(memoryType, H5T_REFERENCE) == 0 && !holdsVariableString(memoryType);
}

}  // namespace qv
