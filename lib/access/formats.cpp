// Translation between format names and HDF5 native types, and the names of
// HDF5's predefined types.
#include <cstdlib>
#include <cstring>

#include "access/access.h"
#include "access/format_table.h"
#include "access/handle.h"
#include "access/messages.h"

namespace {

// Names are literals, but callers release the result with free(), so each one is duplicated with
// strdup. The result is null when memory runs out.
char* ownedCopy(const char* text) { return strdup(text); }

// First name of the list whose predefined type HDF5 reports equal to type.
struct NamedType {
  const char* name;
  hid_t id;
};

const char* firstEqual(hid_t type, const NamedType* candidates, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // H5Tequal gives a negative value on failure, so a comparison that fails counts as no match
    // and the search goes on.
    if (H5Tequal(type, candidates[i].id) > 0) return candidates[i].name;
  }
  return nullptr;
}

// The # operator takes the argument unexpanded, so the text is the macro's own name, while the
// second use expands to the id known only at run time.
#define QV_NAMED(id) {#id, id}

char* integerTypeName(hid_t type) {
  // The order decides the name: the standard types come first, so a native 32-bit int on a
  // little-endian machine is called "H5T_STD_I32LE". A native name is given only when no standard
  // type is equal.
  const NamedType candidates[] = {
      QV_NAMED(H5T_STD_I8BE),       QV_NAMED(H5T_STD_I8LE),       QV_NAMED(H5T_STD_I16BE),
      QV_NAMED(H5T_STD_I16LE),      QV_NAMED(H5T_STD_I32BE),      QV_NAMED(H5T_STD_I32LE),
      QV_NAMED(H5T_STD_I64BE),      QV_NAMED(H5T_STD_I64LE),      QV_NAMED(H5T_STD_U8BE),
      QV_NAMED(H5T_STD_U8LE),       QV_NAMED(H5T_STD_U16BE),      QV_NAMED(H5T_STD_U16LE),
      QV_NAMED(H5T_STD_U32BE),      QV_NAMED(H5T_STD_U32LE),      QV_NAMED(H5T_STD_U64BE),
      QV_NAMED(H5T_STD_U64LE),      QV_NAMED(H5T_NATIVE_SCHAR),   QV_NAMED(H5T_NATIVE_UCHAR),
      QV_NAMED(H5T_NATIVE_SHORT),   QV_NAMED(H5T_NATIVE_USHORT),  QV_NAMED(H5T_NATIVE_INT),
      QV_NAMED(H5T_NATIVE_UINT),    QV_NAMED(H5T_NATIVE_LONG),    QV_NAMED(H5T_NATIVE_ULONG),
      QV_NAMED(H5T_NATIVE_LLONG),   QV_NAMED(H5T_NATIVE_ULLONG),
  };
  const char* name = firstEqual(type, candidates, sizeof candidates / sizeof candidates[0]);
  if (name == nullptr) {
    qv::verboseMessage("undefined integer type\n");
    return nullptr;
  }
  return ownedCopy(name);
}

char* floatTypeName(hid_t type) {
  // As with the integers, the native names come last. On x86-64 Linux a native double is called
  // "H5T_IEEE_F64LE", while the long double equals no IEEE entry here and gets its native name.
  const NamedType candidates[] = {
      QV_NAMED(H5T_IEEE_F32BE),    QV_NAMED(H5T_IEEE_F32LE),     QV_NAMED(H5T_IEEE_F64BE),
      QV_NAMED(H5T_IEEE_F64LE),    QV_NAMED(H5T_NATIVE_FLOAT),   QV_NAMED(H5T_NATIVE_DOUBLE),
      QV_NAMED(H5T_NATIVE_LDOUBLE),
  };
  const char* name = firstEqual(type, candidates, sizeof candidates / sizeof candidates[0]);
  if (name == nullptr) {
    qv::verboseMessage("undefined float type\n");
    return nullptr;
  }
  return ownedCopy(name);
}

#undef QV_NAMED

// Whether a row's native type may equal a type of that class and size.
// H5Tequal compares class and size before anything else, so a row that
// differs in either is passed over without the full comparison. The rows'
// classes and sizes are kept from the last look, by the handle they were
// taken from (the handles stay the same while HDF5 stays open).
bool mayEqual(std::size_t row, hid_t native, H5T_class_t typeClass, std::size_t size) {
  struct Shape {
    hid_t id = H5I_INVALID_HID;
    H5T_class_t typeClass = H5T_NO_CLASS;
    std::size_t size = 0;
  };
  // Indexed by the position in the comparison order, not by the table row. An entry starts with an
  // invalid id, so its first use fills it in.
  static Shape shapes[32];
  // A row past the cache is not ruled out: the caller's H5Tequal then decides alone, which is
  // slower but gives the same answer.
  if (row >= sizeof shapes / sizeof shapes[0]) return true;
  Shape& shape = shapes[row];
  if (shape.id != native) {
    shape = Shape{native, H5Tget_class(native), H5Tget_size(native)};
  }
  return shape.typeClass == typeClass && shape.size == size;
}

// A copy of base given the character set, size and padding of type.
qv::Handle stringLike(hid_t base, hid_t type) {
  // The predefined type is locked against changes, so the properties are set on a copy, which the
  // handle closes.
  qv::Handle copy = qv::typeHandle(H5Tcopy(base));
  if (!copy) return copy;
  H5Tset_cset(copy.get(), H5Tget_cset(type));
  H5Tset_size(copy.get(), H5Tget_size(type));
  H5Tset_strpad(copy.get(), H5Tget_strpad(type));
  return copy;
}

}  // namespace

extern "C" {

hid_t formatToTypeId(const char* format) {
  if (format == nullptr) {
    qv::verboseMessage("No type name specified\n");
    return -1;
  }
  std::size_t rows = 0;
  const qv::FormatEntry* table = qv::formatTable(&rows);
  for (std::size_t i = 0; i < rows; ++i) {
    if (std::strcmp(format, table[i].name) != 0) continue;
    // The caller will close the result, and HDF5 refuses to close a predefined type, so a copy is
    // handed out. If copying fails, the loop ends and the message below is printed, although the
    // name is known.
    hid_t copy = H5Tcopy(table[i].nativeType());
    if (copy >= 0) return copy;
    break;
  }
  qv::verboseMessage("There is no type called %s\n", format);
  return -1;
}

char* typeIdToFormat(hid_t type) {
  H5T_class_t typeClass = H5Tget_class(type);
  // Strings have no row in the table, so they are named by class alone, whatever their size or
  // padding.
  if (typeClass == H5T_STRING) return ownedCopy("string");
  if (typeClass != H5T_NO_CLASS) {
    std::size_t rows = 0;
    std::size_t size = H5Tget_size(type);
    const qv::FormatEntry* const* order = qv::formatComparisonOrder(&rows);
    for (std::size_t i = 0; i < rows; ++i) {
      hid_t native = order[i]->nativeType();
      // Ties go to the earlier row: where long and long long are both 8 bytes, a native long long
      // gives "long". A big-endian integer on a little-endian machine passes the class and size
      // test but fails H5Tequal, and ends with no name.
      if (mayEqual(i, native, typeClass, size) && H5Tequal(type, native) > 0) {
        return ownedCopy(order[i]->name);
      }
    }
    if (typeClass == H5T_COMPOUND) return ownedCopy("compound");
  }
  qv::verboseMessage("Not possible to translate from given type to string\n");
  return nullptr;
}

int formatElementSize(const char* format) {
  // The handle closes the copy on return, so only the size outlives the call: "short" gives 2
  // where a short has two bytes.
  qv::Handle type = qv::typeHandle(formatToTypeId(format));
  if (!type) {
    // This prints even when verbose is 0; with verbose on, it follows the message from
    // formatToTypeId. A null name is replaced because %s needs a string.
    qv::alwaysMessage("There is no type called %s\n", format != nullptr ? format : "(null)");
    return -1;
  }
  return static_cast<int>(H5Tget_size(type.get()));
}

int isFormatSupported(const char* format) {
  // Tries a real conversion and drops the copy, so an unknown name also leaves a library message.
  // "string" and "compound" give 0, although typeIdToFormat can return them.
  qv::Handle type = qv::typeHandle(formatToTypeId(format));
  return type ? 1 : 0;
}

char* typeIdToTypeName(hid_t type) {
  // Only integers and floats are compared with predefined types; strings and compounds are named
  // by class. A failed class query gives H5T_NO_CLASS and lands in the default case.
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
      return integerTypeName(type);
    case H5T_FLOAT:
      return floatTypeName(type);
    case H5T_TIME:
      qv::verboseMessage("unsupported type: H5T_TIME\n");
      return nullptr;
    case H5T_STRING:
      return ownedCopy("H5T_STRING");
    case H5T_COMPOUND:
      return ownedCopy("H5T_COMPOUND");
    default:
      qv::verboseMessage("unsupported class\n");
      return nullptr;
  }
}

char* stringPadName(hid_t type) {
  qv::QuietProbe quiet;  // a type that is not a string is answered, not reported
  switch (H5Tget_strpad(type)) {
    case H5T_STR_NULLTERM:
      return ownedCopy("H5T_STR_NULLTERM");
    case H5T_STR_NULLPAD:
      return ownedCopy("H5T_STR_NULLPAD");
    case H5T_STR_SPACEPAD:
      return ownedCopy("H5T_STR_SPACEPAD");
    // A failed query gives a negative value and ends here too, so the caller gets text to free and
    // not null.
    default:
      return ownedCopy("ILLEGAL STRPAD");
  }
}

char* stringCsetName(hid_t type) {
  qv::QuietProbe quiet;
  // Everything but ASCII shares the second name, including UTF-8 and a failed query on a type that
  // is not a string.
  return ownedCopy(H5Tget_cset(type) == H5T_CSET_ASCII ? "H5T_CSET_ASCII"
                                                       : "UNKNOWN CHARACTER SET");
}

char* stringCtypeName(hid_t type) {
  qv::QuietProbe quiet;
  {
    // The base takes on the type's own size, character set and padding before the comparison,
    // since H5T_C_S1 itself is one byte long and would not equal a 20-byte string.
    qv::Handle c = stringLike(H5T_C_S1, type);
    if (c && H5Tequal(type, c.get()) > 0) return ownedCopy("H5T_C_S1");
  }
  qv::Handle fortran = stringLike(H5T_FORTRAN_S1, type);
  if (fortran && H5Tequal(type, fortran.get()) > 0) return ownedCopy("H5T_FORTRAN_S1");
  return ownedCopy("UNKNOWN CHARACTER TYPE");
}

}  // extern "C"
