// The numeric element types a picture can be made of, found from a fetched
// node's native type, and what is done with their values one by one.
#ifndef QV_TOOLS_QVLOOK_ELEMENT_TYPE_H
#define QV_TOOLS_QVLOOK_ELEMENT_TYPE_H

#include <hdf5.h>

#include <cstdint>
#include <string>

namespace qvlook {

enum class ElementType {
  Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double, LongDouble
};

// The element type of a native integer or floating-point type, or false for
// any other type (strings, compounds, sizes a machine type does not have).
bool elementTypeOf(hid_t nativeType, ElementType* type);

// Calls f with a value (zero) of the C++ type that stands for type, and
// returns what it returns.
template <typename F>
decltype(auto) withElementType(ElementType type, F&& f) {
  switch (type) {
    case ElementType::Int8: return f(std::int8_t{});
    case ElementType::UInt8: return f(std::uint8_t{});
    case ElementType::Int16: return f(std::int16_t{});
    case ElementType::UInt16: return f(std::uint16_t{});
    case ElementType::Int32: return f(std::int32_t{});
    case ElementType::UInt32: return f(std::uint32_t{});
    case ElementType::Int64: return f(std::int64_t{});
    case ElementType::UInt64: return f(std::uint64_t{});
    case ElementType::Float: return f(float{});
    case ElementType::Double: return f(double{});
    case ElementType::LongDouble: break;
  }
  return f(static_cast<long double>(0));
}

// The element at data, as a long double (which holds every value of every
// element type exactly).
long double elementValue(ElementType type, const void* data);

// The shortest decimal text that reads back as value held in type (value
// must be one of type's values): digits for integers, the shortest
// round-trip form for floating point ("0.25", "1e+20", "nan", "-inf").
std::string numberText(ElementType type, long double value);

}  // namespace qvlook

#endif
