// Attribute values as JSON: numbers read as 64-bit integers or doubles,
// strings of either length kind, booleans as h5py writes them, arrays as
// nested lists; what has no JSON form is passed over.
#include "read/zarr_attributes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "read/reference_json.h"
#include "read/zarr_types.h"

namespace qv {
namespace {

// Counts elements over all dimensions, so a 256 by 256 attribute (65,536) is still given, while
// one more element makes attributeJson return "" and the attribute is left out whole, not cut
// short.
constexpr hssize_t kMostElements = 65536;

// Attributes the dimension-scale convention and netCDF-4 keep for their
// own bookkeeping: no reader of the values sees them as attributes.
bool isBookkeeping(const char* name) {
  // Names are compared whole and case-sensitively: "NAME" is left out on any object, while "name"
  // is kept.
  static const char* const kNames[] = {"CLASS", "NAME", "REFERENCE_LIST", "DIMENSION_LIST",
                                       "_Netcdf4Dimid", "_Netcdf4Coordinates", "_nc3_strict",
                                       "_NCProperties", "_ARRAY_DIMENSIONS"};
  for (const char* own : kNames) {
    if (std::strcmp(name, own) == 0) return true;
  }
  return false;
}

// Appends element i of the values read into buffer as JSON.
using AppendElement = void (*)(const unsigned char* buffer, std::size_t i, std::size_t size,
                               std::string* out);

void appendSigned(const unsigned char* buffer, std::size_t i, std::size_t, std::string* out) {
  // The size argument goes unused: attributeJson has HDF5 convert every integer to 64 bits, so
  // elements lie 8 bytes apart whatever their stored width. The byte buffer is read through
  // memcpy, not through a cast pointer.
  std::int64_t value;
  std::memcpy(&value, buffer + i * sizeof value, sizeof value);
  out->append(std::to_string(value));
}
void appendUnsigned(const unsigned char* buffer, std::size_t i, std::size_t, std::string* out) {
  std::uint64_t value;
  std::memcpy(&value, buffer + i * sizeof value, sizeof value);
  out->append(std::to_string(value));
}
void appendReal(const unsigned char* buffer, std::size_t i, std::size_t, std::string* out) {
  double value;
  std::memcpy(&value, buffer + i * sizeof value, sizeof value);
  appendJsonDouble(out, value, SpecialNumbers::Bare);
}
void appendTruth(const unsigned char* buffer, std::size_t i, std::size_t, std::string* out) {
  // One byte per element, which holds because isBoolean (zarr_types.cpp) accepts only enumerations
  // over a 1-byte base.
  out->append(buffer[i] != 0 ? "true" : "false");
}
void appendFixedText(const unsigned char* buffer, std::size_t i, std::size_t size,
                     std::string* out) {
  const char* text = reinterpret_cast<const char*>(buffer + i * size);
  // The text ends at the first NUL or after size bytes, as a string that fills its field has no
  // NUL: "abc" in a 5-byte field gives 3 characters, "abcde" gives 5.
  appendJsonText(out, text, strnlen(text, size));
}
void appendVariableText(const unsigned char* buffer, std::size_t i, std::size_t,
                        std::string* out) {
  // Each element is a pointer to text that HDF5 allocated during the read, so this must run before
  // attributeJson reclaims it. A null pointer counts as the empty string.
  const char* text;
  std::memcpy(&text, buffer + i * sizeof text, sizeof text);
  if (text == nullptr) text = "";
  appendJsonText(out, text, std::strlen(text));
}

// Appends the values as nested lists along dims (a scalar as one value).
void appendNested(const unsigned char* buffer, const std::vector<hsize_t>& dims, std::size_t d,
                  std::size_t* next, std::size_t size, AppendElement element, std::string* out) {
  // The cursor next is shared by the whole recursion and moves one element per leaf, which follows
  // HDF5's row-major order: dims {2, 3} puts elements 0 to 2 in the first inner list and 3 to 5 in
  // the second. A scalar has no dims and lands here at once, without brackets.
  if (d == dims.size()) {
    element(buffer, (*next)++, size, out);
    return;
  }
  out->push_back('[');
  for (hsize_t i = 0; i < dims[d]; ++i) {
    if (i > 0) out->append(", ");
    appendNested(buffer, dims, d + 1, next, size, element, out);
  }
  out->push_back(']');
}

// The attribute's value as JSON, or "" when it has no JSON form.
std::string attributeJson(hid_t attribute) {
  Handle type = typeHandle(H5Aget_type(attribute));
  Handle space = spaceHandle(H5Aget_space(attribute));
  // A null dataspace holds no value and is passed over, unlike an extent of 0, which gives "[]".
  if (!type || !space || H5Sget_simple_extent_type(space.get()) == H5S_NULL) return "";
  hssize_t count = H5Sget_simple_extent_npoints(space.get());
  int rank = H5Sget_simple_extent_ndims(space.get());
  if (count < 0 || count > kMostElements || rank < 0) return "";
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
  ZarrType zarr;
  std::string reason;
  if (H5Tget_class(type.get()) == H5T_BITFIELD) {
    // Read as the unsigned integers h5py gives for them.
    zarr.kind = ZarrType::Kind::Integer;
  } else if (!describeZarrType(type.get(), &zarr, &reason) || !zarr.trailing.empty()) {
    return "";
  }
  Handle memory;
  AppendElement element = nullptr;
  // Bytes from one element to the next in the buffer; 8 serves the 64-bit integers and the double,
  // and the other kinds set their own. It must agree with the memory type and the append function
  // chosen below.
  std::size_t size = 8;
  switch (zarr.kind) {
    case ZarrType::Kind::Integer:
      // isSigned picks both the memory type and the function that prints it, so the two must
      // change together. Unsigned values get a type of their own because those from 2^63 up do not
      // fit a signed one. A bit field leaves isSigned false, so appendUnsigned prints its 8 bytes.
      memory = typeHandle(H5Tcopy(H5Tget_class(type.get()) == H5T_BITFIELD ? H5T_NATIVE_B64
                                  : zarr.isSigned                           ? H5T_NATIVE_INT64
                                                                            : H5T_NATIVE_UINT64));
      element = zarr.isSigned ? appendSigned : appendUnsigned;
      break;
    case ZarrType::Kind::Float:
      memory = typeHandle(H5Tcopy(H5T_NATIVE_DOUBLE));
      element = appendReal;
      break;
    case ZarrType::Kind::Boolean:
      memory = typeHandle(H5Tcopy(type.get()));
      element = appendTruth;
      size = 1;
      break;
    case ZarrType::Kind::Bytes:
      memory = typeHandle(H5Tcopy(type.get()));
      element = appendFixedText;
      size = zarr.size;
      break;
    case ZarrType::Kind::VariableText:
      memory = typeHandle(H5Tcopy(type.get()));
      element = appendVariableText;
      size = sizeof(char*);
      break;
    case ZarrType::Kind::Structured: return "";
  }
  // The extra byte keeps the buffer from being empty when count is 0.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(count) * size + 1);
  if (!memory || H5Aread(attribute, memory.get(), buffer.data()) < 0) return "";
  std::string json;
  std::size_t next = 0;
  appendNested(buffer.data(), dims, 0, &next, size, element, &json);
  // Only after the text has been copied into json, and with the same memory type and dataspace as
  // the read, since these tell HDF5 where the pointers lie.
  if (zarr.kind == ZarrType::Kind::VariableText) {
    reclaimVariableData(memory.get(), space.get(), buffer.data());
  }
  return json;
}

struct Gathered {
  std::string pairs;
};

herr_t gatherAttribute(hid_t object, const char* name, const H5A_info_t*, void* data) {
  // Every way out returns 0, as HDF5's iteration stops at any other value; one attribute without a
  // JSON form thus does not hide those after it.
  if (isBookkeeping(name)) return 0;
  Handle attribute = attributeHandle(H5Aopen(object, name, H5P_DEFAULT));
  if (!attribute) return 0;
  std::string value = attributeJson(attribute.get());
  // An empty value means no JSON form. An attribute holding an empty string is not lost here,
  // since its JSON still has the two quotes.
  if (value.empty()) return 0;
  auto* gathered = static_cast<Gathered*>(data);
  if (!gathered->pairs.empty()) gathered->pairs.append(", ");
  appendJsonText(&gathered->pairs, name, std::strlen(name));
  gathered->pairs.append(": ").append(value);
  return 0;
}

}  // namespace

namespace {

std::string withExtra(Gathered gathered, const std::string& extra) {
  // extra is pasted in unchecked, so it must already be valid pairs: "a": 1 with an extra of "b":
  // 2 gives {"a": 1, "b": 2}. With neither, the result is {}.
  if (!extra.empty()) {
    if (!gathered.pairs.empty()) gathered.pairs.append(", ");
    gathered.pairs.append(extra);
  }
  return "{" + gathered.pairs + "}";
}

}  // namespace

std::string zarrAttributes(hid_t object, const std::string& extra) {
  Gathered gathered;
  iterateAttributes(object, gatherAttribute, &gathered);
  return withExtra(std::move(gathered), extra);
}

std::string zarrAttributes(hid_t object, hid_t createPlist, const std::string& extra) {
  Gathered gathered;
  iterateAttributes(object, createPlist, gatherAttribute, &gathered);
  return withExtra(std::move(gathered), extra);
}

}  // namespace qv
