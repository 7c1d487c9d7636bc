// The no-data value: the one given on the command line, or else the field's
// own attribute _FillValue, missing_value or nodata (the first of them that
// is a numeric scalar). Values equal to it are left out of the picture.
#ifndef QV_TOOLS_QVLOOK_NODATA_H
#define QV_TOOLS_QVLOOK_NODATA_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "nodes/nodes.h"
#include "qvlook/element_type.h"

namespace qvlook {

struct NoData {
  bool present = false;
  std::string word;             // as given with -n; empty when from an attribute
  long double value = 0;        // the word's or the attribute's value
  bool fromAttribute = false;
  ElementType attributeType = ElementType::Float;
  std::string attributeName;    // "_FillValue", "missing_value" or "nodata"
};

// The no-data value of the word given with -n. False, after
// "The no-data value '<word>' is not a number.", when the whole word is not
// a decimal number (inf and nan included).
bool noDataFromWord(const std::string& word, NoData* noData);

// The no-data value from the attributes of a fetched dataset node of list,
// fetched here one at a time (an attribute that cannot be fetched is passed
// over); none for an attribute field. A numeric value of one element, of
// rank 0 or with every extent 1 (as netCDF writes them), counts as scalar.
NoData noDataFromAttributes(QV_NodeList* list, const QV_Node& field);

// Whether the no-data value is one of T's values, and which: an integer
// type takes only a whole number within its range; a floating-point type
// takes the word read as T, or the attribute's value rounded to T unless it
// is finite and T cannot hold it.
template <typename T>
bool noDataAs(const NoData& noData, T* value);

// What the summary line says: "none", or the value as the field's type
// holds it (as given when the type does not hold it), followed by the
// attribute's name in brackets when it came from one: "-9999 (_FillValue)".
std::string noDataText(const NoData& noData, ElementType fieldType);

// ---- Implementation -------------------------------------------------------

namespace detail {
inline float parseAs(const char* text, char** end, float) { return std::strtof(text, end); }
inline double parseAs(const char* text, char** end, double) { return std::strtod(text, end); }
inline long double parseAs(const char* text, char** end, long double) {
  return std::strtold(text, end);
}
}  // namespace detail

template <typename T>
bool noDataAs(const NoData& noData, T* value) {
  if (!noData.present) return false;
  if constexpr (std::is_floating_point_v<T>) {
    if (!noData.fromAttribute) {
      // Read in T itself, so that the decimal number is rounded once.
      char* end = nullptr;
      errno = 0;
      T read = detail::parseAs(noData.word.c_str(), &end, T{});
      if (errno == ERANGE && std::isinf(read)) return false;
      *value = read;
      return true;
    }
    T rounded = static_cast<T>(noData.value);
    if (std::isfinite(noData.value) && !std::isfinite(rounded)) return false;
    *value = rounded;
    return true;
  } else {
    long double number = noData.value;
    if (!std::isfinite(number) || number != std::trunc(number)) return false;
    if (number < static_cast<long double>(std::numeric_limits<T>::min()) ||
        number > static_cast<long double>(std::numeric_limits<T>::max())) {
      return false;
    }
    *value = static_cast<T>(number);
    return true;
  }
}

}  // namespace qvlook

#endif
