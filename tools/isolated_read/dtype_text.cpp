/*
 * Turns the HDF5 type of a node's values into the JSON text of a NumPy dtype. dtypeText sends a
 * described compound to compoundText and any other format to scalarCode. compoundText and
 * memberCompoundText call each other, one level of nesting at a time, so that an inner compound
 * becomes an object inside the outer one's formats. A format without a code travels as an empty
 * string until a caller turns it into false and a reason in *why; *text is written only on
 * success.
 */
#include "isolated_read/dtype_text.h"

#include <hdf5.h>

#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "read/read.h"

namespace isolatedread {
namespace {

// The native C types the format names stand for, as NumPy's type codes.
struct FormatCode {
  const char* format;
  const char* code;
};
// The letters follow the widths of the machine's C types; hsize and hssize name their width in
// bytes instead.
constexpr FormatCode kCodes[] = {
    {"char", "b"},   {"schar", "b"},  {"uchar", "B"},   {"short", "h"},  {"ushort", "H"},
    {"int", "i"},    {"uint", "I"},   {"long", "l"},    {"ulong", "L"},  {"llong", "q"},
    {"ullong", "Q"}, {"float", "f"},  {"double", "d"},  {"ldouble", "g"}, {"hsize", "u8"},
    {"hssize", "i8"}, {"herr", "i"}};

// The code of one element of format (a string of size bytes), or "" for a
// format without one.
std::string scalarCode(const char* format, size_t size) {
  // These two depend on a size, so the table cannot hold them: a string of 12 bytes gives "S12".
  // For hbool the size passed in is ignored.
  if (std::strcmp(format, "string") == 0) return "S" + std::to_string(size);
  if (std::strcmp(format, "hbool") == 0) return "u" + std::to_string(formatElementSize("hbool"));
  for (const FormatCode& entry : kCodes) {
    if (std::strcmp(format, entry.format) == 0) return entry.code;
  }
  return "";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Hex keeps the JSON valid whatever bytes a name holds, quotes and broken UTF-8 included: "ab"
// becomes "6162".
std::string hexBytes(const char* text) {
  std::string hex;
  char pair[3];
  for (const char* c = text; *c != '\0'; ++c) {
    // Without the cast a signed char of 0xc3 would widen to ffffffc3 and be cut to "ff" by the
    // buffer.
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*c));
    hex += pair;
  }
  return hex;
}

// Closes an HDF5 type when the scope ends.
class TypeGuard {
 public:
  explicit TypeGuard(hid_t type) : type_(type) {}
  TypeGuard(const TypeGuard&) = delete;
  TypeGuard& operator=(const TypeGuard&) = delete;
  // A negative id is skipped, which lets a guard stand for "no type", as super does for a member
  // that is not an array.
  ~TypeGuard() {
    if (type_ >= 0) H5Tclose(type_);
  }
  hid_t get() const { return type_; }

 private:
  hid_t type_;
};

bool compoundText(const CompoundTypeDescription& description, hid_t type, std::string* text,
                  std::string* why);

// A member that is a compound (or an array of compounds) itself, described
// from HDF5's type of the member.
bool memberCompoundText(hid_t type, int index, std::string* text, std::string* why) {
  TypeGuard member(H5Tget_member_type(type, static_cast<unsigned>(index)));
  if (member.get() < 0) {
    *why = "the type of member " + std::to_string(index) + " cannot be had";
    return false;
  }
  TypeGuard super(H5Tget_class(member.get()) == H5T_ARRAY ? H5Tget_super(member.get()) : -1);
  // Only borrowed from one of the two guards, which must both outlive its use below.
  hid_t base = super.get() >= 0 ? super.get() : member.get();
  CompoundTypeDescription* description = describeCompoundType(base);
  if (description == nullptr) {
    *why = "member " + std::to_string(index) + " cannot be described";
    return false;
  }
  // The result is held back so that the description is freed on failure too.
  bool described = compoundText(*description, base, text, why);
  destroyCompoundTypeDescription(description);
  return described;
}

// The description and type must be of the same compound, since i picks the member in both.
bool compoundText(const CompoundTypeDescription& description, hid_t type, std::string* text,
                  std::string* why) {
  std::string names, formats, offsets;
  for (int i = 0; i < description.attributeCount; ++i) {
    const CompoundTypeAttribute& member = *description.attributes[i];
    std::string base;
    if (std::strcmp(member.format, "compound") == 0) {
      if (!memberCompoundText(type, i, &base, why)) return false;
    } else {
      base = scalarCode(member.format, static_cast<size_t>(member.size));
      if (base.empty()) {
        *why = std::string("member '") + member.attrName + "' is a " + member.format +
               ", for which there is no dtype";
        return false;
      }
      base = quoted(base);
    }
    // A double member of dims 2 and 3 becomes ["d",[2,3]]; one without dimensions stays "d".
    if (member.ndims > 0) {
      std::string shape;
      for (int d = 0; d < member.ndims; ++d) {
        shape += (d > 0 ? "," : "") + std::to_string(member.dims[d]);
      }
      base = "[" + base + ",[" + shape + "]]";
    }
    const char* comma = i > 0 ? "," : "";
    names += comma + quoted(hexBytes(member.attrName));
    formats += comma + base;
    // Explicit offsets keep the padding: an int at 0 followed by a double at 8 leaves a gap that
    // packed fields would lose.
    offsets += comma + std::to_string(member.offset);
  }
  *text = "{\"names\":[" + names + "],\"formats\":[" + formats + "],\"offsets\":[" + offsets +
          "],\"itemsize\":" + std::to_string(description.size) + "}";
  return true;
}

}  // namespace

bool dtypeText(const QV_Node& node, std::string* text, std::string* why) {
  // A compound without a description falls through to scalarCode, which has no code for it, and is
  // refused.
  if (std::strcmp(node.format, "compound") == 0 && node.compoundDescription != nullptr) {
    return compoundText(*node.compoundDescription, node.typeId, text, why);
  }
  std::string code = scalarCode(node.format, H5Tget_size(node.typeId));
  if (code.empty()) {
    *why = std::string("its values are of format '") + node.format + "', for which there is no dtype";
    return false;
  }
  *text = quoted(code);
  return true;
}

}  // namespace isolatedread
