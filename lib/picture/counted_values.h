// Which values of a plane take part in the picture: not the no-data value,
// and not NaN.
#ifndef QV_PICTURE_COUNTED_VALUES_H
#define QV_PICTURE_COUNTED_VALUES_H

#include <cmath>
#include <type_traits>

#include "picture/picture.h"

namespace qv::picture {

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

}  // namespace qv::picture

#endif
