// From a plane of values to rows of RGBA pixels: the picture's size, the
// range of the values, and the rows themselves, computed on the library's
// worker threads (bytes in, bytes out: no HDF5 call here).
#ifndef QV_TOOLS_QVLOOK_PICTURE_H
#define QV_TOOLS_QVLOOK_PICTURE_H

#include <cstdint>

#include "qvlook/colour_maps.h"
#include "qvlook/field_choice.h"
#include "qvlook/nodata.h"

namespace qvlook {

// The default and the narrowest picture widths the size rule aims at.
constexpr std::uint64_t kDefaultWidth = 1024;
constexpr std::uint64_t kNarrowestWidth = 256;

// How the values become pixels. A plane with more columns than maxWidth is
// reduced: each pixel is the mean of a block of k x k values (the last
// blocks of a row or column may be smaller), k = ceil(cols / maxWidth). One
// with fewer than 256 columns is enlarged: each value becomes k x k pixels,
// k = ceil(256 / cols), but no more than maxWidth / cols (and at least 1).
// Any other plane gives one pixel per value.
struct Geometry {
  bool reduced = false;
  std::uint64_t k = 1;
  std::uint64_t width = 0;   // pixels a row
  std::uint64_t height = 0;  // rows
};
Geometry pictureGeometry(std::uint64_t rows, std::uint64_t cols, std::uint64_t maxWidth);

// The smallest and largest finite values that are not no-data, as long
// doubles (exact for every element type); found is false when there is none.
struct ValueRange {
  bool found = false;
  long double lo = 0;
  long double hi = 0;
};
ValueRange valueRange(const FieldPlane& plane, const NoData& noData);

// Everything the pixels are made from.
struct PictureJob {
  const FieldPlane* plane;
  const NoData* noData;
  ValueRange range;
  Geometry geometry;
  const ColourMap* map;
  // The colours run from hi down to lo: the stored values unpack with a
  // negative scale_factor, which turns their order round.
  bool descending = false;
};

// Fills rgba with the picture rows [first, first + count), 4 x width bytes a
// row. A value (or block mean) v gets the colour of index
// round(255 x (v - lo) / (hi - lo)), clamped to the map (so -inf is the
// first colour and +inf the last); the middle colour (128) when hi equals
// lo or no finite value exists. No-data and NaN values are left out of a
// block's mean; a pixel without values, or whose mean is NaN (+inf and -inf
// in one block), is transparent black; every other pixel is opaque.
void renderRows(const PictureJob& job, std::uint64_t first, std::uint64_t count,
                std::uint8_t* rgba);

}  // namespace qvlook

#endif
