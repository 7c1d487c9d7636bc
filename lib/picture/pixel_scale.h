// How a value becomes a colour: its position between the two ends of the
// colour range, and the colour of the map at that position.
#ifndef QV_PICTURE_PIXEL_SCALE_H
#define QV_PICTURE_PIXEL_SCALE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "codec/codec.h"
#include "picture/picture.h"

namespace qv::picture {

// Values of the largest types are summed in their own type, all others in
// double.
template <typename T>
using Sum = std::conditional_t<std::is_same_v<T, long double>, long double, double>;

// (v - lo) / (hi - lo). When hi - lo overflows, every term is halved first,
// which keeps the result and cannot overflow; a value of the range gives
// 0 to 1, and the sum of a block's terms stays finite.
template <typename A>
struct LinearScale {
  A factor, offset, span;
  LinearScale(A lo, A hi) {
    factor = std::isfinite(hi - lo) ? A(1) : A(0.5);
    offset = lo * factor;
    span = hi * factor - offset;
  }
  A operator()(A value) const { return (value * factor - offset) / span; }
};

// A range of one value (or none): every finite value is in the middle, an
// infinity stays where it is.
template <typename A>
struct MiddleScale {
  A operator()(A value) const { return std::isfinite(value) ? A(0.5) : value; }
};

// Calls f with the scale of the colour range: from lo to hi (from hi down to
// lo when descending), or the middle one when the range is one value or none.
template <typename T, typename F>
void withPixelScale(const ValueRange& range, bool descending, F&& f) {
  using A = Sum<T>;
  A lo = static_cast<A>(range.lo);
  A hi = static_cast<A>(range.hi);
  if (range.found && lo < hi) {
    f(descending ? LinearScale<A>(hi, lo) : LinearScale<A>(lo, hi));
  } else {
    f(MiddleScale<A>());
  }
}

// The worker threads for a reduction of a piece of bytes bytes while the
// next is read: one for each 16 MiB. The reading decodes on the workers at
// the same time, and a reduction far outruns one thread's share of a read;
// a parallel region's start and end cost more than its threads save on a
// busy machine.
inline int reductionThreads(std::size_t bytes) { return qv::codec::workerThreadsFor(bytes / 16); }

// Gives the pixel the colour of position (from 0 to 1) in the map, or
// transparent black when it is NaN.
inline void paint(const ColourMap& map, double position, std::uint8_t* pixel) {
  if (std::isnan(position)) {
    pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
    return;
  }
  int index = position <= 0 ? 0 : position >= 1 ? 255 : static_cast<int>(position * 255 + 0.5);
  pixel[0] = map.colours[index][0];
  pixel[1] = map.colours[index][1];
  pixel[2] = map.colours[index][2];
  pixel[3] = 255;
}

}  // namespace qv::picture

#endif
