// The value of an attribute of one number or one string, as text short
// enough for a listing line.
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "read/node_facts.h"

namespace qv {
namespace {

// Turns the value of a one-element attribute into text held in the fixed-size value field of a
// QV_NodeFacts. readShortValue needs described, rank, dims and typeClass filled in first, and
// picks the path by type class. Numbers go through numberText, which reads them into a native type
// and prints that; since it takes its read as a callable, it is not tied to attributes. Strings go
// through one of two readers that both end in keepText. valueKind is set only once a value was
// read, so after a failed read, or for an array, it stays as it was.
bool holdsOneElement(const QV_NodeFacts& facts) {
  if (facts.empty) return false;
  // A scalar has rank 0, skips the loop and counts as one element, as does a 1 by 1 array.
  for (int i = 0; i < facts.rank; ++i) {
    if (facts.dims[i] != 1) return false;
  }
  return true;
}

// Keeps at most the room of value, and says whether all of it fitted.
void keepText(const char* text, std::size_t length, QV_NodeFacts* facts) {
  // One byte is kept for the terminator: were the field 64 bytes, a text of 63 would fit whole and
  // one of 64 would be cut to 63.
  std::size_t kept = length < sizeof facts->value ? length : sizeof facts->value - 1;
  std::memcpy(facts->value, text, kept);
  facts->value[kept] = '\0';
  facts->valueLength = kept;
  facts->valueWhole = kept == length ? 1 : 0;
  facts->valueKind = QV_VALUE_STRING;
}

// Writes number in its shortest decimal form ("nan", "inf", "-inf" where
// not finite) into text, of capacity bytes, and returns its length.
template <typename Number>
std::size_t writeNumber(Number number, char* text, std::size_t capacity) {
  const char* special = nullptr;
  if constexpr (std::is_floating_point_v<Number>) {
    if (std::isnan(number)) special = "nan";
    if (std::isinf(number)) special = number > 0 ? "inf" : "-inf";
  }
  char* end = text;
  if (special != nullptr) {
    std::size_t length = std::strlen(special);
    std::memcpy(text, special, length);
    end += length;
  } else {
    // to_chars writes no terminator, so the last byte of capacity is held back for it.
    end = std::to_chars(text, text + capacity - 1, number).ptr;
  }
  *end = '\0';
  return static_cast<std::size_t>(end - text);
}

template <typename Number>
std::size_t readNumber(const NumberReader& read, hid_t memoryType, char* text,
                       std::size_t capacity) {
  Number number{};
  // Length 0 can stand for a failed read because a number's text has at least one character.
  if (!read(memoryType, &number)) return 0;
  return writeNumber(number, text, capacity);
}

void readVariableString(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  Handle memoryType = typeHandle(H5Tcopy(H5T_C_S1));
  // The stored character set is carried over because HDF5 does not convert strings between ASCII
  // and UTF-8.
  if (!memoryType || H5Tset_size(memoryType.get(), H5T_VARIABLE) < 0 ||
      H5Tset_cset(memoryType.get(), H5Tget_cset(storedType)) < 0) {
    return;
  }
  char* text = nullptr;
  if (H5Aread(attribute, memoryType.get(), &text) < 0) return;
  // A null pointer counts as an empty string. The text is copied here, before the memory HDF5
  // allocated for it is given back below.
  keepText(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0, facts);
  Handle space = spaceHandle(H5Screate(H5S_SCALAR));
  if (space) reclaimVariableData(memoryType.get(), space.get(), &text);
}

void readFixedString(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  std::size_t size = H5Tget_size(storedType);
  Handle memoryType = typeHandle(H5Tcopy(storedType));
  if (size == 0 || !memoryType) return;
  std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
  if (!text || H5Aread(attribute, memoryType.get(), text.get()) < 0) return;
  const void* end = std::memchr(text.get(), '\0', size);
  // A fixed-size string that fills its size has no terminator: five bytes "hello" give length 5,
  // while "hi" followed by three nulls gives 2.
  std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text.get())
                                      : size;
  keepText(text.get(), length, facts);
}

}  // namespace

std::size_t numberText(hid_t storedType, const NumberReader& read, char* text,
                       std::size_t capacity) {
  switch (H5Tget_class(storedType)) {
    case H5T_INTEGER:
      // Read as signed, a value above the signed range, such as 18446744073709551615, would be
      // clamped.
      if (H5Tget_sign(storedType) == H5T_SGN_NONE) {
        return readNumber<unsigned long long>(read, H5T_NATIVE_ULLONG, text, capacity);
      }
      return readNumber<long long>(read, H5T_NATIVE_LLONG, text, capacity);
    case H5T_FLOAT:
      // A single-precision value is given in its own shortest form, not in
      // that of the double it widens to.
      if (H5Tget_size(storedType) <= sizeof(float)) {
        return readNumber<float>(read, H5T_NATIVE_FLOAT, text, capacity);
      }
      return readNumber<double>(read, H5T_NATIVE_DOUBLE, text, capacity);
    default:
      return 0;
  }
}

void readShortValue(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  if (!facts->described || !holdsOneElement(*facts)) return;
  switch (facts->typeClass) {
    case H5T_INTEGER:
    case H5T_FLOAT: {
      auto read = [attribute](hid_t memoryType, void* number) {
        return H5Aread(attribute, memoryType, number) >= 0;
      };
      facts->valueLength = numberText(storedType, read, facts->value, sizeof facts->value);
      if (facts->valueLength > 0) {
        facts->valueWhole = 1;
        facts->valueKind = QV_VALUE_NUMBER;
      }
      break;
    }
    case H5T_STRING:
      if (H5Tis_variable_str(storedType) > 0) {
        readVariableString(attribute, storedType, facts);
      } else {
        readFixedString(attribute, storedType, facts);
      }
      break;
    default:
      break;
  }
}

}  // namespace qv
