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

// A scalar has rank 0, so it skips the loop and counts as one element. Extents of 1 x 1 pass as
// well, while 1 x 2 does not.
bool holdsOneElement(const QV_NodeFacts& facts) {
  if (facts.empty) return false;
  for (int i = 0; i < facts.rank; ++i) {
    if (facts.dims[i] != 1) return false;
  }
  return true;
}

// Keeps at most the room of value, and says whether all of it fitted.
void keepText(const char* text, std::size_t length, QV_NodeFacts* facts) {
  // One byte is kept for the terminator. With a room of 8 bytes, a text of 7 is kept whole, and
  // one of 8 is cut to 7 and marked as not whole. valueLength is the length kept, not the length
  // of the source.
  std::size_t kept = length < sizeof facts->value ? length : sizeof facts->value - 1;
  std::memcpy(facts->value, text, kept);
  facts->value[kept] = '\0';
  facts->valueLength = kept;
  facts->valueWhole = kept == length ? 1 : 0;
  facts->valueKind = QV_VALUE_STRING;
}

template <typename Number>
void keepNumber(Number number, QV_NodeFacts* facts) {
  // Stays null for integers and finite numbers, which are formatted by to_chars below.
  const char* special = nullptr;
  if constexpr (std::is_floating_point_v<Number>) {
    if (std::isnan(number)) special = "nan";
    if (std::isinf(number)) special = number > 0 ? "inf" : "-inf";
  }
  char* end = facts->value;
  if (special != nullptr) {
    std::size_t length = std::strlen(special);
    std::memcpy(facts->value, special, length);
    end += length;
  } else {
    // to_chars writes no terminator, so the last byte is held back for it and the returned pointer
    // marks where it goes. Without a precision argument a floating-point number gets the shortest
    // text that reads back to the same value, so 0.1f gives 0.1.
    end = std::to_chars(facts->value, facts->value + sizeof facts->value - 1, number).ptr;
  }
  *end = '\0';
  facts->valueLength = static_cast<std::size_t>(end - facts->value);
  facts->valueWhole = 1;
  facts->valueKind = QV_VALUE_NUMBER;
}

template <typename Number>
void readNumber(hid_t attribute, hid_t memoryType, QV_NodeFacts* facts) {
  Number number{};
  // A failed read leaves the value fields as the caller set them.
  if (H5Aread(attribute, memoryType, &number) >= 0) keepNumber(number, facts);
}

void readInteger(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  // Each sign is read into its own widest type: 18446744073709551615 fits unsigned long long but
  // not long long.
  if (H5Tget_sign(storedType) == H5T_SGN_NONE) {
    readNumber<unsigned long long>(attribute, H5T_NATIVE_ULLONG, facts);
  } else {
    readNumber<long long>(attribute, H5T_NATIVE_LLONG, facts);
  }
}

void readFloat(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  // A single-precision value is given in its own shortest form, not in that
  // of the double it widens to.
  if (H5Tget_size(storedType) <= sizeof(float)) {
    readNumber<float>(attribute, H5T_NATIVE_FLOAT, facts);
  } else {
    readNumber<double>(attribute, H5T_NATIVE_DOUBLE, facts);
  }
}

void readVariableString(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  Handle memoryType = typeHandle(H5Tcopy(H5T_C_S1));
  // HDF5 does not convert between character sets, so the memory type takes over the stored one.
  if (!memoryType || H5Tset_size(memoryType.get(), H5T_VARIABLE) < 0 ||
      H5Tset_cset(memoryType.get(), H5Tget_cset(storedType)) < 0) {
    return;
  }
  char* text = nullptr;
  if (H5Aread(attribute, memoryType.get(), &text) < 0) return;
  // HDF5 may hand back a null pointer for a string never written, which is kept as an empty text.
  // The copy must be made before the reclaim below frees the string.
  keepText(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0, facts);
  Handle space = spaceHandle(H5Screate(H5S_SCALAR));
  // The buffer is a single pointer, so a scalar space describes it even when the attribute itself
  // has extents of 1.
  if (space) reclaimVariableData(memoryType.get(), space.get(), &text);
}

void readFixedString(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  std::size_t size = H5Tget_size(storedType);
  Handle memoryType = typeHandle(H5Tcopy(storedType));
  if (size == 0 || !memoryType) return;
  // A failed allocation gives null instead of throwing, as this can run inside HDF5's iteration.
  std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
  if (!text || H5Aread(attribute, memoryType.get(), text.get()) < 0) return;
  // A fixed string that fills its size has no terminator: with size 4, "abcd" has length 4, and
  // "ab" followed by zero bytes has length 2. Padding by spaces stays in the text.
  const void* end = std::memchr(text.get(), '\0', size);
  std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text.get())
                                      : size;
  keepText(text.get(), length, facts);
}

}  // namespace

void readShortValue(hid_t attribute, hid_t storedType, QV_NodeFacts* facts) {
  // Needs facts already filled by describeValueShape. Arrays, empty attributes and types other
  // than the three below keep their description but get no value.
  if (!facts->described || !holdsOneElement(*facts)) return;
  switch (facts->typeClass) {
    case H5T_INTEGER:
      readInteger(attribute, storedType, facts);
      break;
    case H5T_FLOAT:
      readFloat(attribute, storedType, facts);
      break;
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
