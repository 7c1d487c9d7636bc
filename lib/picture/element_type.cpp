/*
 * Turns HDF5 native types into the closed set of element types and does the work on single values.
 * elementTypeOf picks an ElementType from the class, size and sign that HDF5 reports. elementValue
 * and numberText go through withElementType, whose zero argument only carries the C++ type into
 * the lambda. Values travel between them as long double.
 */
#include "picture/picture.h"

#include <charconv>
#include <cstring>

namespace qv::picture {

namespace {

// For a width other than 1, 2, 4 or 8 bytes known turns false and the returned Int8 means nothing.
ElementType integerType(std::size_t size, bool isSigned, bool* known) {
  *known = true;
  switch (size) {
    case 1: return isSigned ? ElementType::Int8 : ElementType::UInt8;
    case 2: return isSigned ? ElementType::Int16 : ElementType::UInt16;
    case 4: return isSigned ? ElementType::Int32 : ElementType::UInt32;
    case 8: return isSigned ? ElementType::Int64 : ElementType::UInt64;
    default: *known = false; return ElementType::Int8;
  }
}

ElementType floatType(std::size_t size, bool* known) {
  *known = true;
  // Tested from narrow to wide, so where long double is no wider than double the type is Double.
  if (size == sizeof(float)) return ElementType::Float;
  if (size == sizeof(double)) return ElementType::Double;
  if (size == sizeof(long double)) return ElementType::LongDouble;
  *known = false;
  return ElementType::Float;
}

}  // namespace

bool elementTypeOf(hid_t nativeType, ElementType* type) {
  if (nativeType < 0) return false;
  H5T_class_t typeClass = H5Tget_class(nativeType);
  std::size_t size = H5Tget_size(nativeType);
  bool known = false;
  if (typeClass == H5T_INTEGER) {
    H5T_sign_t sign = H5Tget_sign(nativeType);
    if (sign == H5T_SGN_ERROR) return false;
    *type = integerType(size, sign == H5T_SGN_2, &known);
  } else if (typeClass == H5T_FLOAT) {
    *type = floatType(size, &known);
  }
  // False also for other type classes, which leave *type unwritten; read *type only after true.
  return known;
}

long double elementValue(ElementType type, const void* data) {
  return withElementType(type, [data](auto zero) {
    decltype(zero) value;
    // Copied bytewise, so data need not be aligned for the type.
    std::memcpy(&value, data, sizeof value);
    return static_cast<long double>(value);
  });
}

std::string numberText(ElementType type, long double value) {
  return withElementType(type, [value](auto zero) {
    char text[64];
    // The cast back to the element type gives the short form: a float 0.1 prints as 0.1, not with
    // the extra digits of its long double value. to_chars writes no zero byte, so done.ptr marks
    // the end.
    std::to_chars_result done =
        std::to_chars(text, text + sizeof text, static_cast<decltype(zero)>(value));
    return std::string(text, done.ptr);
  });
}

}  // namespace qv::picture
