// What a stored datatype is, told whole: as a JSON object a program reads
// (class, size, byte order and, by class, sign, string form, enum members,
// compound fields, array extents and the types they hold), and as the short
// form a listing line gives people ("enum int8 {RED=0, GREEN=1}").
#include "read/type_description.h"

#include <cstdlib>
#include <cstring>

#include "access/handle.h"
#include "read/read.h"
#include "read/text_escapes.h"

namespace qv {
namespace {

// Types nest no deeper than this in any file a listing meets; a deeper one
// (a damaged or hostile file) is described down to here.
constexpr int kMaxNesting = 32;

// A failed H5Tget_class gives a value that matches no case, so it ends as "unknown" and the
// description still goes on. The default branch of describe also uses these names in the text
// form.
const char* className(H5T_class_t typeClass) {
  switch (typeClass) {
    case H5T_INTEGER:
      return "integer";
    case H5T_FLOAT:
      return "float";
    case H5T_STRING:
      return "string";
    case H5T_ENUM:
      return "enum";
    case H5T_COMPOUND:
      return "compound";
    case H5T_ARRAY:
      return "array";
    case H5T_VLEN:
      return "vlen";
    case H5T_REFERENCE:
      return "reference";
    case H5T_OPAQUE:
      return "opaque";
    case H5T_BITFIELD:
      return "bitfield";
    case H5T_TIME:
      return "time";
    default:
      return "unknown";
  }
}

// For the other classes describe writes a null order. A compound, array or sequence shows byte
// order only on the types it holds.
bool hasByteOrder(H5T_class_t typeClass) {
  return typeClass == H5T_INTEGER || typeClass == H5T_FLOAT || typeClass == H5T_ENUM ||
         typeClass == H5T_BITFIELD || typeClass == H5T_TIME;
}

const char* paddingName(H5T_str_t padding) {
  switch (padding) {
    case H5T_STR_NULLTERM:
      return "nullterm";
    case H5T_STR_NULLPAD:
      return "nullpad";
    case H5T_STR_SPACEPAD:
      return "spacepad";
    default:
      return "unknown";
  }
}

// A name HDF5 handed over (released with H5free_memory), or "" when none.
class TypeName {
 public:
  // Takes ownership of name. Null is accepted, because that is what HDF5 returns when it cannot
  // give the name.
  explicit TypeName(char* name) : name_(name) {}
  ~TypeName() {
    if (name_ != nullptr) H5free_memory(name_);
  }
  // A copy would free the same name a second time.
  TypeName(const TypeName&) = delete;
  TypeName& operator=(const TypeName&) = delete;
  // The pointer is good only while this object lives.
  const char* text() const { return name_ != nullptr ? name_ : ""; }
  std::size_t length() const { return std::strlen(text()); }

 private:
  char* name_;
};

// Builds both forms in a single walk of the type, so each method must leave both strings balanced.
// The JSON parts that the class methods add start with a comma, because describe has already
// written class, bytes and order and writes the closing brace itself.
class Describer {
 public:
  Describer(std::string* json, std::string* text) : json_(json), text_(text) {}

  void describe(hid_t type, int depth) {
    H5T_class_t typeClass = H5Tget_class(type);
    std::size_t bytes = H5Tget_size(type);
    json("{\"class\": \"");
    json(className(typeClass));
    json("\", \"bytes\": " + std::to_string(bytes) + ", \"order\": ");
    bool big = false;
    if (hasByteOrder(typeClass)) {
      big = H5Tget_order(type) == H5T_ORDER_BE;
      json(big ? "\"big\"" : "\"little\"");
    } else {
      json("null");
    }
    // The check comes after the common keys, so a type cut off at depth 32 is still a closed JSON
    // object with its class, size and order. This is what bounds the recursion, since each nested
    // call passes depth + 1.
    if (depth >= kMaxNesting) {
      text("...");
      json("}");
      return;
    }
    switch (typeClass) {
      case H5T_INTEGER:
        describeInteger(type, bytes);
        break;
      case H5T_FLOAT:
        text(bytes == 4 ? "float" : bytes == 8 ? "double" : "float" + std::to_string(bytes * 8));
        break;
      case H5T_STRING:
        describeString(type, bytes);
        break;
      case H5T_ENUM:
        describeEnum(type, depth);
        break;
      case H5T_COMPOUND:
        describeCompound(type, depth);
        break;
      case H5T_ARRAY:
        describeArray(type, depth);
        break;
      case H5T_VLEN:
        describeSequence(type, depth);
        break;
      case H5T_OPAQUE:
        describeOpaque(type, bytes);
        break;
      case H5T_REFERENCE:
        // H5Tequal is negative on failure, hence the tests for > 0: a failed comparison counts as
        // no match and falls through to the form that gives only the size.
        text(H5Tequal(type, H5T_STD_REF_OBJ) > 0       ? "object reference"
             : H5Tequal(type, H5T_STD_REF_DSETREG) > 0 ? "region reference"
                                                        : "reference(" + std::to_string(bytes) + ")");
        break;
      default:
        text(std::string(className(typeClass)) + "(" + std::to_string(bytes) + ")");
        break;
    }
    // An enum's order is its base's, which says it.
    if (big && typeClass != H5T_ENUM) text(" big-endian");
    json("}");
  }

 private:
  void json(const std::string& part) { json_->append(part); }
  void text(const std::string& part) { text_->append(part); }
  void jsonName(const char* name, std::size_t length) { appendJsonString(json_, name, length); }
  // The length also serves as the limit on characters. A character takes at least one byte, so the
  // name is never cut short.
  void textName(const char* name, std::size_t length) {
    appendListingText(text_, name, length, length);
  }

  // A signed 4-byte integer is plain "int"; the others carry their width in bits, so 2 signed
  // bytes give "int16" and 4 unsigned bytes "uint32".
  void describeInteger(hid_t type, std::size_t bytes) {
    bool isSigned = H5Tget_sign(type) != H5T_SGN_NONE;
    json(isSigned ? ", \"signed\": true" : ", \"signed\": false");
    if (isSigned && bytes == 4) {
      text("int");
    } else {
      text((isSigned ? "int" : "uint") + std::to_string(bytes * 8));
    }
  }

  void describeString(hid_t type, std::size_t bytes) {
    bool variable = H5Tis_variable_str(type) > 0;
    bool utf8 = H5Tget_cset(type) == H5T_CSET_UTF8;
    // The size of a variable string is that of the stored reference, not of its characters, so
    // length is null there.
    json(variable ? ", \"length\": null, \"variable\": true"
                  : ", \"length\": " + std::to_string(bytes) + ", \"variable\": false");
    json(utf8 ? ", \"charset\": \"utf-8\"" : ", \"charset\": \"ascii\"");
    json(", \"padding\": \"");
    json(paddingName(H5Tget_strpad(type)));
    json("\"");
    if (variable) {
      text(utf8 ? "vlen string(utf-8)" : "vlen string");
    } else {
      text("string(" + std::to_string(bytes) + (utf8 ? ", utf-8)" : ", ascii)"));
    }
  }

  // Describes the type the array, sequence or enum is made of under "base".
  bool describeBase(hid_t type, int depth) {
    // The base's text lands where the caller stands, so a caller writes its prefix before this
    // call and its suffix after it.
    Handle base = typeHandle(H5Tget_super(type));
    json(", \"base\": ");
    if (!base) {
      json("null");
      text("?");
      return false;
    }
    describe(base.get(), depth + 1);
    return true;
  }

  // The value of enum member i in decimal, read in the base type.
  static std::string memberValue(hid_t type, hid_t base, unsigned i) {
    // HDF5 writes the member in the base type's own size and order, and H5Tconvert then widens it
    // in place. An int8 member stored as the byte FF becomes -1, a uint8 one 255. A base wider
    // than 8 bytes, or a failed call, gives "null", which is valid JSON too.
    std::size_t size = H5Tget_size(base);
    long long value[2] = {0, 0};  // room for the conversion in place
    if (size == 0 || size > sizeof(long long) || H5Tget_member_value(type, i, value) < 0) {
      return "null";
    }
    bool isSigned = H5Tget_sign(base) != H5T_SGN_NONE;
    hid_t native = isSigned ? H5T_NATIVE_LLONG : H5T_NATIVE_ULLONG;
    if (H5Tconvert(base, native, 1, value, nullptr, H5P_DEFAULT) < 0) return "null";
    if (isSigned) return std::to_string(value[0]);
    unsigned long long unsignedValue;
    // Printed from value[0], the largest 64-bit unsigned member would come out as -1.
    std::memcpy(&unsignedValue, value, sizeof unsignedValue);
    return std::to_string(unsignedValue);
  }

  void describeEnum(hid_t type, int depth) {
    text("enum ");
    // The base is opened here and not through describeBase, because memberValue needs it for each
    // member.
    Handle base = typeHandle(H5Tget_super(type));
    json(", \"base\": ");
    if (base) {
      describe(base.get(), depth + 1);
    } else {
      json("null");
      text("?");
    }
    json(", \"members\": {");
    text(" {");
    // The count is negative on failure; the loop then does not run and the braces still close.
    int count = H5Tget_nmembers(type);
    for (int i = 0; i < count; ++i) {
      TypeName name(H5Tget_member_name(type, static_cast<unsigned>(i)));
      std::string value =
          base ? memberValue(type, base.get(), static_cast<unsigned>(i)) : std::string("null");
      if (i > 0) {
        json(", ");
        text(", ");
      }
      jsonName(name.text(), name.length());
      json(": " + value);
      textName(name.text(), name.length());
      text("=" + value);
    }
    json("}");
    text("}");
  }

  void describeCompound(hid_t type, int depth) {
    // Fields form a list, which keeps their order. Fields x and y of types int and double read
    // "compound {x: int, y: double}" as text.
    json(", \"fields\": [");
    text("compound {");
    int count = H5Tget_nmembers(type);
    for (int i = 0; i < count; ++i) {
      unsigned member = static_cast<unsigned>(i);
      TypeName name(H5Tget_member_name(type, member));
      if (i > 0) {
        json(", ");
        text(", ");
      }
      json("{\"name\": ");
      jsonName(name.text(), name.length());
      // The offset is in bytes from the start of the compound, so padding shows: a 4-byte field at
      // 0 followed by one at 8 leaves a gap of 4.
      json(", \"offset\": " + std::to_string(H5Tget_member_offset(type, member)) +
           ", \"type\": ");
      textName(name.text(), name.length());
      text(": ");
      Handle memberType = typeHandle(H5Tget_member_type(type, member));
      if (memberType) {
        describe(memberType.get(), depth + 1);
      } else {
        json("null");
        text("?");
      }
      json("}");
    }
    json("]");
    text("}");
  }

  void describeArray(hid_t type, int depth) {
    hsize_t dims[H5S_MAX_RANK];
    int rank = H5Tget_array_ndims(type);
    // The rank is checked before the extents are fetched, since HDF5 writes one entry a dimension
    // into dims. On failure the array is shown with no extents, as [].
    if (rank < 0 || rank > H5S_MAX_RANK || H5Tget_array_dims2(type, dims) < 0) rank = 0;
    std::string extents;
    for (int i = 0; i < rank; ++i) {
      if (i > 0) extents += ", ";
      extents += std::to_string(dims[i]);
    }
    json(", \"dims\": [" + extents + "]");
    describeBase(type, depth);
    // The text form drops the blanks: "3, 4" becomes "3,4", which after the base gives "int[3,4]".
    // Each pass removes one blank, so the search ends.
    for (std::size_t at = extents.find(", "); at != std::string::npos; at = extents.find(", ")) {
      extents.erase(at + 1, 1);
    }
    text("[" + extents + "]");
  }

  // Variable strings do not come here, as HDF5 reports their class as string.
  void describeSequence(hid_t type, int depth) {
    text("vlen ");
    describeBase(type, depth);
  }

  void describeOpaque(hid_t type, std::size_t bytes) {
    TypeName tag(H5Tget_tag(type));
    json(", \"tag\": ");
    jsonName(tag.text(), tag.length());
    text("opaque(" + std::to_string(bytes));
    // An empty tag is left out of the text, giving "opaque(16)", while the JSON keeps it as an
    // empty string.
    if (tag.length() > 0) {
      text(", \"");
      textName(tag.text(), tag.length());
      text("\"");
    }
    text(")");
  }

  // Neither string is owned; both must outlive the Describer.
  std::string* json_;
  std::string* text_;
};

}  // namespace

// Both strings are emptied first, so they must be two different strings and hold only this type
// afterwards.
void describeStoredType(hid_t type, std::string* json, std::string* text) {
  json->clear();
  text->clear();
  QuietProbe quiet;  // a part HDF5 cannot read is described as unknown
  Describer(json, text).describe(type, 0);
}

}  // namespace qv

// Returns a zero-terminated copy that the caller releases with free, or null for an unknown form,
// an identifier that is not a datatype, or a failed allocation. Both forms are built whichever is
// asked for.
extern "C" char* describeDatatype(hid_t type, int form) {
  if (form != QV_TYPE_JSON && form != QV_TYPE_TEXT) return nullptr;
  if (H5Iget_type(type) != H5I_DATATYPE) return nullptr;
  std::string json;
  std::string text;
  qv::describeStoredType(type, &json, &text);
  const std::string& chosen = form == QV_TYPE_JSON ? json : text;
  char* copy = static_cast<char*>(std::malloc(chosen.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, chosen.c_str(), chosen.size() + 1);
  return copy;
}
