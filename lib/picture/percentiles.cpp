#include "picture/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "picture/counted_values.h"

namespace qv::picture {

namespace {

// A number that is the whole of text, from 0 to 100.
bool readPercentile(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && *value >= 0 && *value <= 100;
}

// The value at percentile p of the n values, which are reordered.
template <typename T>
long double valueAt(std::vector<T>* values, double p) {
  const std::size_t n = values->size();
  long double rank = static_cast<long double>(p) / 100 * static_cast<long double>(n - 1);
  std::size_t below = static_cast<std::size_t>(std::floor(rank));
  if (below >= n - 1) below = n - 1;
  std::nth_element(values->begin(), values->begin() + below, values->end());
  long double lower = static_cast<long double>((*values)[below]);
  long double fraction = rank - static_cast<long double>(below);
  if (fraction == 0 || below + 1 >= n) return lower;
  // The next value in order is the least of those after the one found.
  long double upper =
      static_cast<long double>(*std::min_element(values->begin() + below + 1, values->end()));
  return lower + fraction * (upper - lower);
}

template <typename T>
ValueRange rangeAt(const FieldPlane& plane, const NoData& noData, const Percentiles& wanted) {
  Counts<T> counts = countsFor<T>(noData);
  const T* data = static_cast<const T*>(plane.data);
  std::vector<T> values;
  const std::uint64_t total = plane.rows * plane.cols;
  for (std::uint64_t i = 0; i < total; ++i) {
    T value = data[i];
    if (!counts(value)) continue;
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isinf(value)) continue;
    }
    values.push_back(value);
  }
  ValueRange range;
  if (values.empty()) return range;
  range.found = true;
  range.lo = valueAt(&values, wanted.low);
  range.hi = valueAt(&values, wanted.high);
  return range;
}

}  // namespace

bool percentilesFromWord(const std::string& text, Percentiles* percentiles) {
  std::size_t comma = text.find(',');
  double low = 0;
  double high = 0;
  if (comma == std::string::npos || !readPercentile(text.substr(0, comma), &low) ||
      !readPercentile(text.substr(comma + 1), &high) || !(low < high)) {
    std::fprintf(stderr, "The percentiles '%s' are not LOW,HIGH with 0 <= LOW < HIGH <= 100.\n",
                 text.c_str());
    return false;
  }
  percentiles->given = true;
  percentiles->low = low;
  percentiles->high = high;
  return true;
}

ValueRange percentileRange(const FieldPlane& plane, const NoData& noData,
                           const Percentiles& percentiles) {
  return withElementType(plane.type, [&](auto zero) {
    return rangeAt<decltype(zero)>(plane, noData, percentiles);
  });
}

}  // namespace qv::picture
