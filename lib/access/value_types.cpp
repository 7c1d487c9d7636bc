// The type a field's values are read in: enumerations as their base
// integers, booleans named "hbool".
#include "access/value_types.h"

#include <cstdlib>
#include <cstring>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"

namespace qv {

namespace {

// Whether the enumeration enumType has exactly the members FALSE = 0 and
// TRUE = 1.
bool isBoolean(hid_t enumType) {
  if (H5Tget_nmembers(enumType) != 2) return false;
  Handle base = typeHandle(H5Tget_super(enumType));
  if (!base) return false;
  long long value = 0;
  const char* names[2] = {"FALSE", "TRUE"};
  for (unsigned i = 0; i < 2; ++i) {
    char* name = H5Tget_member_name(enumType, i);
    bool named = name != nullptr && std::strcmp(name, names[i]) == 0;
    // HDF5 allocated the name, so HDF5's own free releases it, before the early return for a name
    // that does not match.
    if (name != nullptr) H5free_memory(name);
    if (!named) return false;
    // The value in the base's own form, made a native long long.
    unsigned char stored[16] = {};
    // H5Tconvert works in place, so the buffer must hold the wider of the base's form and a long
    // long. A one-byte base fills one byte and is then widened over its neighbours. The size is
    // checked first because H5Tget_member_value writes as many bytes as the type has.
    if (H5Tget_size(base.get()) > sizeof stored || H5Tget_member_value(enumType, i, stored) < 0 ||
        H5Tconvert(base.get(), H5T_NATIVE_LLONG, 1, stored, nullptr, H5P_DEFAULT) < 0) {
      return false;
    }
    std::memcpy(&value, stored, sizeof value);
    if (value != static_cast<long long>(i)) return false;
  }
  return true;
}

}  // namespace

hid_t valueTypeOf(hid_t storedType) {
  if (H5Tget_class(storedType) != H5T_ENUM) return makeNativeType(storedType);
  Handle base = typeHandle(H5Tget_super(storedType));
  return base ? makeNativeType(base.get()) : -1;
}

char* valueFormatOf(hid_t storedType, hid_t valueType) {
  // The size test keeps "hbool" to values as wide as HDF5's boolean. Where that is one byte, a
  // FALSE/TRUE enumeration over a 4-byte integer falls through and is named as its integer type.
  if (H5Tget_class(storedType) == H5T_ENUM && isBoolean(storedType) &&
      H5Tget_size(valueType) == H5Tget_size(H5T_NATIVE_HBOOL)) {
    char* name = static_cast<char*>(std::malloc(sizeof "hbool"));
    if (name != nullptr) std::memcpy(name, "hbool", sizeof "hbool");
    return name;
  }
  return typeIdToFormat(valueType);
}

const char* className(hid_t type) {
  // The names are literals, so unlike the result of valueFormatOf they must not be freed. A type
  // whose class HDF5 cannot tell ends in the default.
  switch (H5Tget_class(type)) {
    case H5T_INTEGER: return "integer";
    case H5T_FLOAT: return "float";
    case H5T_TIME: return "time";
    case H5T_STRING: return "string";
    case H5T_BITFIELD: return "bitfield";
    case H5T_OPAQUE: return "opaque";
    case H5T_COMPOUND: return "compound";
    case H5T_REFERENCE: return "reference";
    case H5T_ENUM: return "enum";
    case H5T_VLEN: return "variable-length sequence";
    case H5T_ARRAY: return "array";
    default: return "unknown";
  }
}

const char* refusedClassName(hid_t storedType) {
  // Only the outermost class counts: a compound with an array member gives nullptr here.
  switch (H5Tget_class(storedType)) {
    case H5T_TIME:
    case H5T_OPAQUE:
    case H5T_REFERENCE:
    case H5T_VLEN:
    case H5T_ARRAY:
      return className(storedType);
    default:
      return nullptr;
  }
}

void sayClassRefused(const char* name, const char* refused) {
  reasonMessage("%s holds values of HDF5's %s class, which qvcore does not read\n", name, refused);
}

bool refusesValuesOf(const char* name, hid_t storedType) {
  const char* refused = refusedClassName(storedType);
  if (refused == nullptr) return false;
  sayClassRefused(name, refused);
  return true;
}

}  // namespace qv
