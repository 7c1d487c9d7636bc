// HDF5 types as zarr dtypes: numbers of either byte order, booleans as
// h5py writes them, enumerations as their base integers, fixed-length
// strings, compound types as structured dtypes and fixed arrays as extents.
#include "read/zarr_types.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "read/reference_json.h"

namespace qv {
namespace {

// Declared ahead because describeCompound and describeMember call each other: a member may itself
// be a compound type. On false, dtype can hold unfinished text, so use the results only after
// true.
bool describeMember(hid_t type, std::string* dtype, std::vector<hsize_t>* trailing,
                    ZarrType* top, std::string* reason);

// The byte-order mark of a number of size bytes.
char orderMark(hid_t type, std::size_t size) {
  // A single byte has no order, so an unsigned byte becomes "|u1", while a big-endian 4-byte
  // signed integer becomes ">i4".
  if (size == 1) return '|';
  return H5Tget_order(type) == H5T_ORDER_BE ? '>' : '<';
}

bool describeInteger(hid_t type, std::string* dtype, ZarrType* top) {
  std::size_t size = H5Tget_size(type);
  // HDF5 allows integers of other sizes, such as 3 bytes, that no dtype names. Nothing is written
  // before this check; the caller sets the reason, and also the kind, since enumerations come
  // through here too.
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  bool isSigned = H5Tget_sign(type) == H5T_SGN_2;
  *dtype = std::string("\"") + orderMark(type, size) + (isSigned ? 'i' : 'u') +
           std::to_string(size) + "\"";
  top->isSigned = isSigned;
  top->bigEndian = H5Tget_order(type) == H5T_ORDER_BE;
  top->size = size;
  return true;
}

// An enumeration of two members FALSE = 0 and TRUE = 1 over an 8-bit
// integer: a boolean, as h5py writes one.
bool isBoolean(hid_t type, hid_t base) {
  // The size check also protects the reads below: HDF5 writes a member's value in the base type's
  // width, and value has room for one byte. Order counts as well: with TRUE as the first member
  // the type stays an integer enumeration.
  if (H5Tget_nmembers(type) != 2 || H5Tget_size(base) != 1) return false;
  for (unsigned i = 0; i < 2; ++i) {
    char* name = H5Tget_member_name(type, i);
    signed char value = -1;
    bool named = name != nullptr &&
                 std::strcmp(name, i == 0 ? "FALSE" : "TRUE") == 0 &&
                 H5Tget_member_value(type, i, &value) >= 0 && value == static_cast<signed char>(i);
    H5free_memory(name);
    if (!named) return false;
  }
  return true;
}

// The members of an enumeration as a JSON object of their values.
std::string enumMembersOf(hid_t type, const ZarrType& base) {
  // Needs base as describeInteger filled it for the enumeration's base type. A member that cannot
  // be read is skipped, not treated as a failure, so the object may lack names or be {}.
  std::string members = "{";
  int count = H5Tget_nmembers(type);
  Handle native = typeHandle(H5Tcopy(base.isSigned ? H5T_NATIVE_LLONG : H5T_NATIVE_ULLONG));
  for (int i = 0; i < count; ++i) {
    char* name = H5Tget_member_name(type, static_cast<unsigned>(i));
    // H5Tconvert works in place, so the buffer must hold the wider of the base type (at most 8
    // bytes, by describeInteger) and the 64-bit result.
    unsigned char stored[16] = {};
    std::uint64_t value = 0;
    if (name == nullptr || H5Tget_member_value(type, static_cast<unsigned>(i), stored) < 0) {
      H5free_memory(name);
      continue;
    }
    // The member's value is in the base type; converted to 64 bits here.
    Handle stored64 = typeHandle(H5Tget_super(type));
    H5Tconvert(stored64.get(), native.get(), 1, stored, nullptr, H5P_DEFAULT);
    std::memcpy(&value, stored, sizeof value);
    if (members.size() > 1) members.append(", ");
    appendJsonText(&members, name, std::strlen(name));
    members.append(": ");
    // The same 64 bits are read by the base's sign: a stored byte FF is widened to -1 for a signed
    // base and to 255 for an unsigned one.
    members.append(base.isSigned ? std::to_string(static_cast<std::int64_t>(value))
                                 : std::to_string(value));
    H5free_memory(name);
  }
  members.push_back('}');
  return members;
}

bool describeCompound(hid_t type, std::string* dtype, ZarrType* top, std::string* reason) {
  int count = H5Tget_nmembers(type);
  if (count <= 0) {
    *reason = "a compound type without members";
    return false;
  }
  // The offset at which the next member must start. An int32 at 0 and a double at 4 in a 12-byte
  // type pass; the same double at 8 is refused, since next is then 4.
  std::size_t next = 0;
  dtype->assign("[");
  for (int i = 0; i < count; ++i) {
    unsigned index = static_cast<unsigned>(i);
    if (H5Tget_member_offset(type, index) != next) {
      *reason = "a compound type with gaps between its members";
      return false;
    }
    Handle member = typeHandle(H5Tget_member_type(type, index));
    char* name = H5Tget_member_name(type, index);
    if (!member || name == nullptr) {
      H5free_memory(name);
      *reason = "a compound type that cannot be read";
      return false;
    }
    std::string memberType;
    // These are the member's own: extents become the third entry of its list, as in ["v", "<f4",
    // [3]], and inner serves only to detect variable-length strings, also those inside an array
    // member.
    std::vector<hsize_t> extents;
    ZarrType inner;
    bool described = describeMember(member.get(), &memberType, &extents, &inner, reason);
    if (described && inner.kind == ZarrType::Kind::VariableText) {
      *reason = "variable-length strings in a compound type";
      described = false;
    }
    if (!described) {
      // HDF5 allocated name, so each way out of the loop body has to free it.
      H5free_memory(name);
      return false;
    }
    if (i > 0) dtype->append(", ");
    dtype->push_back('[');
    appendJsonText(dtype, name, std::strlen(name));
    H5free_memory(name);
    dtype->append(", ").append(memberType);
    if (!extents.empty()) {
      dtype->append(", [");
      for (std::size_t d = 0; d < extents.size(); ++d) {
        if (d > 0) dtype->append(", ");
        dtype->append(std::to_string(extents[d]));
      }
      dtype->push_back(']');
    }
    dtype->push_back(']');
    // The member's full HDF5 size, not inner.size: an array of three 4-byte floats moves next by
    // 12, while inner.size is 4.
    next += H5Tget_size(member.get());
  }
  dtype->push_back(']');
  // Catches padding after the last member: an int32 and an int8 in an 8-byte type add up to 5.
  if (next != H5Tget_size(type)) {
    *reason = "a compound type with gaps between its members";
    return false;
  }
  top->kind = ZarrType::Kind::Structured;
  top->size = next;
  return true;
}

bool describeMember(hid_t type, std::string* dtype, std::vector<hsize_t>* trailing,
                    ZarrType* top, std::string* reason) {
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
      top->kind = ZarrType::Kind::Integer;
      if (describeInteger(type, dtype, top)) return true;
      *reason = "an integer type of a size zarr has none of";
      return false;
    case H5T_FLOAT: {
      std::size_t size = H5Tget_size(type);
      if (size != 2 && size != 4 && size != 8) {
        *reason = "a floating-point type of a size zarr has none of";
        return false;
      }
      *dtype = std::string("\"") + orderMark(type, size) + "f" + std::to_string(size) + "\"";
      top->kind = ZarrType::Kind::Float;
      top->bigEndian = H5Tget_order(type) == H5T_ORDER_BE;
      top->size = size;
      return true;
    }
    case H5T_ENUM: {
      Handle base = typeHandle(H5Tget_super(type));
      if (!base || !describeInteger(base.get(), dtype, top)) {
        *reason = "an enumeration that cannot be read";
        return false;
      }
      // describeInteger has already run, so size is 1 here and only the kind and the dtype are
      // replaced.
      if (isBoolean(type, base.get())) {
        top->kind = ZarrType::Kind::Boolean;
        *dtype = "\"|b1\"";
        return true;
      }
      // The dtype stays that of the base integer; the names survive only in enumMembers.
      top->kind = ZarrType::Kind::Integer;
      top->enumMembers = enumMembersOf(type, *top);
      return true;
    }
    case H5T_STRING: {
      htri_t variable = H5Tis_variable_str(type);
      if (variable > 0) {
        top->kind = ZarrType::Kind::VariableText;
        top->utf8 = H5Tget_cset(type) == H5T_CSET_UTF8;
        *dtype = "\"|O\"";
        // The size of a pointer, the form in which HDF5 hands such a string to memory, not the
        // length of any text.
        top->size = sizeof(char*);
        return true;
      }
      std::size_t size = H5Tget_size(type);
      if (variable < 0 || size == 0) {
        *reason = "a string type that cannot be read";
        return false;
      }
      top->kind = ZarrType::Kind::Bytes;
      top->size = size;
      *dtype = "\"|S" + std::to_string(size) + "\"";
      return true;
    }
    case H5T_COMPOUND: return describeCompound(type, dtype, top, reason);
    case H5T_ARRAY: {
      hsize_t dims[4] = {};
      hid_t element = H5I_INVALID_HID;
      int rank = arrayTypeShape(type, dims, &element);
      Handle elementType = typeHandle(element);
      // dims has four places, so arrays of higher rank are refused before assign copies rank
      // extents from it.
      if (rank <= 0 || rank > 4 || !elementType) {
        *reason = "an array type that cannot be read";
        return false;
      }
      trailing->assign(dims, dims + rank);
      std::vector<hsize_t> inner;
      // The element type is described into the same dtype and top, so an array of three 4-byte
      // floats gives "<f4" with trailing {3} and a size of 4, not 12. Its extents go to inner,
      // because trailing can hold those of one array level only.
      if (!describeMember(elementType.get(), dtype, &inner, top, reason)) return false;
      if (!inner.empty()) {
        *reason = "an array type of arrays";
        return false;
      }
      return true;
    }
    case H5T_REFERENCE: *reason = "object or region references"; return false;
    case H5T_OPAQUE: *reason = "opaque data"; return false;
    case H5T_VLEN: *reason = "variable-length sequences"; return false;
    case H5T_BITFIELD: *reason = "bit fields"; return false;
    default: *reason = "a type zarr cannot describe"; return false;
  }
}

// A stored number of size bytes in the byte order given, as 64 bits.
std::uint64_t storedBits(const unsigned char* bytes, std::size_t size, bool bigEndian) {
  // Takes the most significant byte first, whatever the machine's own order: big-endian 01 02 and
  // little-endian 02 01 both give 0x0102. A size of 0 gives 0.
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t at = bigEndian ? i : size - 1 - i;
    bits = (bits << 8) | bytes[at];
  }
  return bits;
}

double halfValue(std::uint64_t bits) {
  // Half precision: 5 exponent bits above 10 fraction bits. 0x3C00 has exponent 15 and fraction 0,
  // so 1024 * 2^-10 = 1. Exponent 0 covers zero and the subnormals, which lack the implicit 1024;
  // exponent 31 is infinity or, with a fraction, NaN.
  int exponent = static_cast<int>((bits >> 10) & 0x1F);
  double fraction = static_cast<double>(bits & 0x3FF);
  double magnitude = exponent == 0    ? fraction * 0x1p-24
                     : exponent == 31 ? (fraction == 0 ? HUGE_VAL : NAN)
                                      : (1024 + fraction) * std::ldexp(1.0, exponent - 25);
  return (bits & 0x8000) ? -magnitude : magnitude;
}

}  // namespace

bool describeZarrType(hid_t type, ZarrType* zarr, std::string* reason) {
  // Fields a type does not use are left as they were, so zarr should come in freshly constructed;
  // an old trailing or enumMembers would otherwise remain.
  return describeMember(type, &zarr->dtype, &zarr->trailing, zarr, reason);
}

void appendZarrFill(const ZarrType& zarr, const unsigned char* bytes, std::string* out) {
  // Up to 8 bytes are read here before the kind is looked at, so bytes must hold zarr.size bytes
  // even for variable-length text, which only writes null. Longer strings and structures skip this
  // and use bytes directly.
  std::uint64_t bits = storedBits(bytes, zarr.size <= 8 ? zarr.size : 0, zarr.bigEndian);
  switch (zarr.kind) {
    case ZarrType::Kind::Integer:
      // Extends the sign to 64 bits: a stored int8 FE has bit 7 set and becomes -2 instead of 254.
      // Eight-byte values need no extension, and shifting by 64 would be undefined.
      if (zarr.isSigned && zarr.size < 8 && (bits >> (8 * zarr.size - 1)) & 1) {
        bits |= ~std::uint64_t{0} << (8 * zarr.size);
      }
      out->append(zarr.isSigned ? std::to_string(static_cast<std::int64_t>(bits))
                                : std::to_string(bits));
      return;
    case ZarrType::Kind::Float:
      if (zarr.size == 2) {
        appendJsonDouble(out, halfValue(bits), SpecialNumbers::Quoted);
      } else if (zarr.size == 4) {
        float value;
        // storedBits has already put the bytes in order, so the low 32 bits are the float's
        // pattern on any machine.
        std::uint32_t narrow = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &narrow, sizeof value);
        appendJsonDouble(out, value, SpecialNumbers::Quoted);
      } else {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        appendJsonDouble(out, value, SpecialNumbers::Quoted);
      }
      return;
    case ZarrType::Kind::Boolean: out->append(bits != 0 ? "true" : "false"); return;
    case ZarrType::Kind::VariableText: out->append("null"); return;
    case ZarrType::Kind::Bytes:
    case ZarrType::Kind::Structured:
      out->push_back('"');
      // All size bytes are encoded, padding included, in their stored byte order, which is the one
      // the dtype's order marks state.
      appendBase64(out, bytes, zarr.size);
      out->push_back('"');
      return;
  }
}

}  // namespace qv
