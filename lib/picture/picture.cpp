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

// One pixel per block of k x k values: the mean of their scaled values.
template <typename T, typename Scale>
void reducedRow(const FieldPlane& plane, const Geometry& geometry, Counts<T> counts, Scale scale,
                const ColourMap& map, std::uint64_t pictureRow, std::uint8_t* out) {
  using A = Sum<T>;
  const T* values = static_cast<const T*>(plane.data);
  std::uint64_t k = geometry.k;
  std::uint64_t firstRow = pictureRow * k;
  std::uint64_t endRow = std::min(plane.rows, firstRow + k);
  for (std::uint64_t pixel = 0; pixel < geometry.width; ++pixel) {
    std::uint64_t firstCol = pixel * k;
    std::uint64_t endCol = std::min(plane.cols, firstCol + k);
    A sum = 0;
    std::uint64_t taken = 0;
    for (std::uint64_t row = firstRow; row < endRow; ++row) {
      const T* line = values + row * plane.cols;
      for (std::uint64_t col = firstCol; col < endCol; ++col) {
        T value = line[col];
        bool counted = counts(value);
        sum += counted ? scale(static_cast<A>(value)) : A(0);
        taken += counted;
      }
    }
    A mean = taken > 0 ? sum / static_cast<A>(taken) : std::numeric_limits<A>::quiet_NaN();
    paint(map, static_cast<double>(mean), out + 4 * pixel);
  }
}

// k x k pixels per value: the row's pixels once, each repeated k times.
template <typename T, typename Scale>
void enlargedRow(const FieldPlane& plane, const Geometry& geometry, Counts<T> counts, Scale scale,
                 const ColourMap& map, std::uint64_t pictureRow, std::uint8_t* out) {
  using A = Sum<T>;
  std::uint64_t k = geometry.k;
  const T* line = static_cast<const T*>(plane.data) + (pictureRow / k) * plane.cols;
  for (std::uint64_t col = 0; col < plane.cols; ++col) {
    T value = line[col];
    A position = counts(value) ? scale(static_cast<A>(value)) : std::numeric_limits<A>::quiet_NaN();
    std::uint8_t* first = out + 4 * col * k;
    paint(map, static_cast<double>(position), first);
    for (std::uint64_t copy = 1; copy < k; ++copy) std::copy(first, first + 4, first + 4 * copy);
  }
}

template <typename T, typename Scale>
void renderWith(const PictureJob& job, Scale scale, std::uint64_t first, std::uint64_t count,
                std::uint8_t* rgba) {
  Counts<T> counts = countsFor<T>(*job.noData);
  auto row = job.geometry.reduced ? reducedRow<T, Scale> : enlargedRow<T, Scale>;
  std::uint64_t rowBytes = 4 * job.geometry.width;
  long long rows = static_cast<long long>(count);
#pragma omp parallel for schedule(dynamic) num_threads(qv::codec::workerThreads())
  for (long long i = 0; i < rows; ++i) {
    row(*job.plane, job.geometry, counts, scale, *job.map, first + static_cast<std::uint64_t>(i),
        rgba + static_cast<std::uint64_t>(i) * rowBytes);
  }
}

// Values a thread looks at in one go when finding the range.
constexpr std::uint64_t kRangeChunk = std::uint64_t(1) << 18;

template <typename T>
ValueRange rangeOf(const FieldPlane& plane, const NoData& noData) {
  Counts<T> counts = countsFor<T>(noData);
  const T* values = static_cast<const T*>(plane.data);
  std::uint64_t total = plane.rows * plane.cols;
  long long chunks = static_cast<long long>((total + kRangeChunk - 1) / kRangeChunk);
  bool found = false;
  T lo{}, hi{};
#pragma omp parallel num_threads(qv::codec::workerThreads())
  {
    bool seen = false;
    T least{}, most{};
#pragma omp for schedule(static) nowait
    for (long long chunk = 0; chunk < chunks; ++chunk) {
      std::uint64_t begin = static_cast<std::uint64_t>(chunk) * kRangeChunk;
      std::uint64_t end = std::min(total, begin + kRangeChunk);
      for (std::uint64_t i = begin; i < end; ++i) {
        T value = values[i];
        if (!counts(value)) continue;
        if constexpr (std::is_floating_point_v<T>) {
          if (std::isinf(value)) continue;
          // -0 and 0 are one value: which of them a range would keep must
          // not depend on which thread saw which first.
          if (value == 0) value = 0;
        }
        if (!seen) {
          least = most = value;
          seen = true;
        } else {
          least = std::min(least, value);
          most = std::max(most, value);
        }
      }
    }
#pragma omp critical
    if (seen) {
      lo = found ? std::min(lo, least) : least;
      hi = found ? std::max(hi, most) : most;
      found = true;
    }
  }
  ValueRange range;
  range.found = found;
  range.lo = static_cast<long double>(lo);
  range.hi = static_cast<long double>(hi);
  return range;
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

Geometry pictureGeometry(std::uint64_t rows, std::uint64_t cols, std::uint64_t maxWidth) {
  Geometry geometry;
  if (cols > maxWidth) {
    geometry.reduced = true;
    geometry.k = ceilDiv(cols, maxWidth);
    geometry.width = ceilDiv(cols, geometry.k);
    geometry.height = ceilDiv(rows, geometry.k);
    return geometry;
  }
  if (cols < kNarrowestWidth) {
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

ValueRange valueRange(const FieldPlane& plane, const NoData& noData) {
  return withElementType(plane.type, [&](auto zero) {
    return rangeOf<decltype(zero)>(plane, noData);
  });
}

void renderRows(const PictureJob& job, std::uint64_t first, std::uint64_t count,
                std::uint8_t* rgba) {
  withElementType(job.plane->type, [&](auto zero) {
    using T = decltype(zero);
    withPixelScale<T>(job.range, job.descending,
                      [&](auto scale) { renderWith<T>(job, scale, first, count, rgba); });
  });
}

}  // namespace qv::picture
