// The report's line of a field of one dimension: an inline SVG drawing of
// the least and greatest values of each pixel column (a polyline where
// every column holds one value).
#ifndef QV_TOOLS_QVSHOW_VALUE_LINE_H
#define QV_TOOLS_QVSHOW_VALUE_LINE_H

#include <string>

#include "picture/picture.h"

namespace qvshow {

// The SVG element of the envelope's points, with the count of values, their
// range and units beside it.
std::string lineSvg(const qv::picture::Envelope& envelope);

}  // namespace qvshow

#endif
