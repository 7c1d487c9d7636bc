// A colour range that a few extreme values cannot stretch: the values at
// two percentiles of the plane.
#ifndef QV_TOOLS_QVLOOK_PERCENTILES_H
#define QV_TOOLS_QVLOOK_PERCENTILES_H

#include <string>

#include "qvlook/field_choice.h"
#include "qvlook/nodata.h"
#include "qvlook/picture.h"

namespace qvlook {

// The percentiles of -r: low below high, both from 0 to 100.
struct Percentiles {
  bool given = false;
  double low = 0;
  double high = 100;
};

// Reads "LOW,HIGH". False, after "The percentiles '<text>' are not LOW,HIGH
// with 0 <= LOW < HIGH <= 100.", for anything else.
bool percentilesFromWord(const std::string& text, Percentiles* percentiles);

// The values at the low and high percentiles of the plane's finite values
// that are not no-data, each interpolated linearly between the two values
// whose ranks hold it (rank p / 100 x (n - 1) of the n values in order, as
// numpy's percentile gives); found is false when there is no such value.
ValueRange percentileRange(const FieldPlane& plane, const NoData& noData,
                           const Percentiles& percentiles);

}  // namespace qvlook

#endif
