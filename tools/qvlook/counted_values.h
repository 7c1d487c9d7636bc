// Which values of a plane take part in the picture: not the no-data value,
// and not NaN.
#ifndef QV_TOOLS_QVLOOK_COUNTED_VALUES_H
#define QV_TOOLS_QVLOOK_COUNTED_VALUES_H

#include <cmath>
#include <type_traits>

#include "qvlook/nodata.h"

namespace qvlook {

template <typename T>
struct Counts {
  bool hasNoData = false;
  T noData{};
  bool operator()(T value) const {
    bool counted = !(hasNoData && value == noData);
    if constexpr (std::is_floating_point_v<T>) counted = counted && !std::isnan(value);
    return counted;
  }
};

template <typename T>
Counts<T> countsFor(const NoData& noData) {
  Counts<T> counts;
  counts.hasNoData = noDataAs(noData, &counts.noData);
  return counts;
}

}  // namespace qvlook

#endif
