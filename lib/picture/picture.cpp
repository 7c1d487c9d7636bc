/*
 * Works out the size of a plane's picture, and whether values are averaged into blocks or repeated
 * as squares of pixels, in whole numbers throughout.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "codec/codec.h"
#include "picture/counted_values.h"
#include "picture/pixel_scale.h"

namespace qv::picture {

namespace {

// Rounds up without forming a + b - 1, which could wrap.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

Geometry pictureGeometry(std::uint64_t rows, std::uint64_t cols, std::uint64_t maxWidth) {
  Geometry geometry;
  if (cols > maxWidth) {
    geometry.reduced = true;
    // With maxWidth 1024, 2500 columns give k = 3 and a width of 834; rows share k, which keeps
    // the proportions.
    geometry.k = ceilDiv(cols, maxWidth);
    geometry.width = ceilDiv(cols, geometry.k);
    geometry.height = ceilDiv(rows, geometry.k);
    return geometry;
  }
  if (cols < kNarrowestWidth) {
    // With maxWidth 1024, 100 columns give min(3, 10) = 3 and a width of 300. cols must not be 0,
    // as it divides twice.
    geometry.k = std::max<std::uint64_t>(1, std::min(ceilDiv(kNarrowestWidth, cols),
                                                     maxWidth / cols));
  }
  geometry.width = cols * geometry.k;
  // Saturates instead of wrapping; such a height is refused in any case.
  geometry.height = rows > std::numeric_limits<std::uint64_t>::max() / geometry.k
                        ? std::numeric_limits<std::uint64_t>::max()
                        : rows * geometry.k;
  return geometry;
}

}  // namespace qv::picture
