#include "picture/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "codec/codec.h"
#include "picture/counted_values.h"
#include "picture/pixel_scale.h"

namespace qv::picture {

const char* const kNoRoomForPicture = "not enough memory for the picture";

namespace {

// The sums of the scaled values of each block and how many values each
// took, block row after block row: one entry per pixel of a reduced
// picture, per value of any other.
// The sums, in the type the values of T are summed in.
template <typename T>
std::vector<Sum<T>>& sumsOf(BlockSums* blocks) {
  if constexpr (std::is_same_v<Sum<T>, long double>) {
    return blocks->wideSums;
  } else {
    return blocks->sums;
  }
}
template <typename T>
const std::vector<Sum<T>>& sumsOf(const BlockSums& blocks) {
  return sumsOf<T>(const_cast<BlockSums*>(&blocks));
}

// Columns of blocks one task takes at a time.
constexpr std::uint64_t kTaskColumns = 4096;

// Calls add(block, run, n) for each run of the n values of one row of the
// plane that fall in one block, for the values [first, first + count) of
// the plane in row-major order: each block's runs in row-major order
// (row by row, column by column within the block) whatever the pieces.
// Each task takes the columns of whole blocks of one block row, so that no
// two tasks touch one block; the tasks are shared among the worker threads.
template <typename T, typename Add>
void forBlockRuns(const T* values, std::uint64_t count, std::uint64_t first, std::uint64_t cols,
                  const BlockSums& blocks, Add add) {
  const std::uint64_t k = blocks.k;
  const std::uint64_t firstRow = first / cols;
  const std::uint64_t lastRow = (first + count - 1) / cols;
  const std::uint64_t blockRows = lastRow / k - firstRow / k + 1;
  const std::uint64_t taskBlocks = std::max<std::uint64_t>(1, kTaskColumns / k);
  const std::uint64_t groups = (blocks.across + taskBlocks - 1) / taskBlocks;
  const long long tasks = static_cast<long long>(blockRows * groups);
#pragma omp parallel for schedule(dynamic) num_threads(reductionThreads(count * sizeof(T)))
  for (long long task = 0; task < tasks; ++task) {
    const std::uint64_t blockRow = firstRow / k + static_cast<std::uint64_t>(task) / groups;
    const std::uint64_t group = static_cast<std::uint64_t>(task) % groups;
    const std::uint64_t groupBegin = group * taskBlocks * k;
    const std::uint64_t groupEnd = std::min(cols, groupBegin + taskBlocks * k);
    const std::uint64_t rowBegin = std::max(firstRow, blockRow * k);
    const std::uint64_t rowEnd = std::min(lastRow + 1, blockRow * k + k);
    for (std::uint64_t row = rowBegin; row < rowEnd; ++row) {
      const std::uint64_t rowStart = row * cols;
      const std::uint64_t colBegin = std::max(groupBegin, first > rowStart ? first - rowStart : 0);
      const std::uint64_t colEnd = std::min(groupEnd, first + count - rowStart);
      for (std::uint64_t col = colBegin; col < colEnd;) {
        const std::uint64_t block = col / k;
        const std::uint64_t runEnd = std::min(colEnd, (block + 1) * k);
        add(blockRow * blocks.across + block, values + (rowStart + col - first), runEnd - col);
        col = runEnd;
      }
    }
  }
}

// Adds each value's position in the colour range to its block's sum, in
// the order of forBlockRuns, so that the sums are the same to the last bit
// under every budget and thread count.
template <typename T, typename Scale>
void addPiece(const T* values, std::uint64_t count, std::uint64_t first, std::uint64_t cols,
              const Counts<T>& counts, Scale scale, BlockSums* blocks) {
  using A = Sum<T>;
  A* sums = sumsOf<T>(blocks).data();
  std::uint64_t* taken = blocks->taken.data();
  forBlockRuns(values, count, first, cols, *blocks,
               [&](std::uint64_t block, const T* run, std::uint64_t n) {
                 A sum = sums[block];
                 std::uint64_t took = 0;
                 for (std::uint64_t i = 0; i < n; ++i) {
                   const bool counted = counts(run[i]);
                   sum += counted ? scale(static_cast<A>(run[i])) : A(0);
                   took += counted;
                 }
                 sums[block] = sum;
                 taken[block] += took;
               });
}

// Adds the values themselves, and their magnitudes, to their blocks' raw
// sums, noting the blocks that hold an infinity.
template <typename T>
void addRawPiece(const T* values, std::uint64_t count, std::uint64_t first, std::uint64_t cols,
                 const Counts<T>& counts, BlockSums* blocks) {
  long double* sums = blocks->rawSums.data();
  long double* magnitudes = blocks->rawMagnitudes.data();
  std::uint64_t* taken = blocks->taken.data();
  std::uint8_t* infinite = blocks->infinite.data();
  forBlockRuns(values, count, first, cols, *blocks,
               [&](std::uint64_t block, const T* run, std::uint64_t n) {
                 long double sum = sums[block], magnitude = magnitudes[block];
                 std::uint64_t took = 0;
                 bool inf = false;
                 for (std::uint64_t i = 0; i < n; ++i) {
                   if (!counts(run[i])) continue;
                   const long double value = static_cast<long double>(run[i]);
                   if constexpr (std::is_floating_point_v<T>) inf = inf || std::isinf(value);
                   sum += value;
                   magnitude += std::fabs(value);
                   ++took;
                 }
                 sums[block] = sum;
                 magnitudes[block] = magnitude;
                 taken[block] += took;
                 infinite[block] = infinite[block] || inf;
               });
}

// The colour index paint gives a position.
int colourIndex(double position) {
  return position <= 0 ? 0 : position >= 1 ? 255 : static_cast<int>(position * 255 + 0.5);
}

// The blocks' positions from their raw sums, where each is sure to give the
// colour the sum of the values' positions gives: the error of either sum is
// bounded by (values + 3) x the rounding unit x the sum of the terms'
// magnitudes (four times over, for safety), and a block is sure when both
// ends of that interval give one colour. False when a block is not sure.
template <typename T>
bool estimatePositions(const PixelJob& job, BlockSums* blocks) {
  using A = Sum<T>;
  const std::size_t n = blocks->taken.size();
  blocks->positions.assign(n, std::numeric_limits<double>::quiet_NaN());
  bool sure = true;
  withPixelScale<T>(job.colours, job.descending, [&](auto scale) {
    const long double unit = std::numeric_limits<A>::epsilon() / 2;
    for (std::size_t b = 0; b < n && sure; ++b) {
      const std::uint64_t m = blocks->taken[b];
      if (m == 0) continue;
      if (blocks->infinite[b] || !std::isfinite(blocks->rawMagnitudes[b])) {
        sure = false;
        break;
      }
      if constexpr (std::is_same_v<decltype(scale), MiddleScale<A>>) {
        blocks->positions[b] = 0.5;
      } else {
        const long double count = static_cast<long double>(m);
        const long double factor = scale.factor, offset = scale.offset, span = scale.span;
        const long double position =
            (blocks->rawSums[b] * factor - count * offset) / (span * count);
        const long double size = (blocks->rawMagnitudes[b] * std::fabs(factor) +
                                  count * std::fabs(offset)) /
                                 (std::fabs(span) * count);
        const long double bound =
            4 * unit * ((count + 3) * size + std::fabs(position) + 1);
        if (!std::isfinite(position) || !std::isfinite(bound) ||
            colourIndex(static_cast<double>(position - bound)) !=
                colourIndex(static_cast<double>(position + bound))) {
          sure = false;
          break;
        }
        blocks->positions[b] = static_cast<double>(position);
      }
    }
  });
  return sure;
}

// Bytes of picture rows made at a time.
constexpr std::uint64_t kStripBytes = std::uint64_t(4) << 20;

// The colours of the block means, row by row (each mean repeated
// enlargement times along each side), handed to png.
template <typename T>
bool writeMeans(const BlockSums& blocks, const Geometry& geometry, const ColourMap& map,
                PngWriter* png) {
  using A = Sum<T>;
  const std::uint64_t repeat = geometry.reduced ? 1 : geometry.k;
  const std::uint64_t rowBytes = 4 * geometry.width;
  const std::uint64_t stripRows =
      std::max<std::uint64_t>(1, std::min(geometry.height, kStripBytes / rowBytes));
  std::vector<std::uint8_t> strip(stripRows * rowBytes);
  if (!png->begin(static_cast<std::uint32_t>(geometry.width),
                  static_cast<std::uint32_t>(geometry.height))) {
    return false;
  }
  for (std::uint64_t first = 0; first < geometry.height; first += stripRows) {
    const long long rows = static_cast<long long>(std::min(stripRows, geometry.height - first));
#pragma omp parallel for schedule(static) num_threads(qv::codec::workerThreads())
    for (long long i = 0; i < rows; ++i) {
      const std::uint64_t blockRow = (first + static_cast<std::uint64_t>(i)) / repeat;
      std::uint8_t* out = strip.data() + static_cast<std::uint64_t>(i) * rowBytes;
      for (std::uint64_t b = 0; b < blocks.across; ++b) {
        const std::uint64_t at = blockRow * blocks.across + b;
        const A mean = !blocks.positions.empty() ? static_cast<A>(blocks.positions[at])
                       : blocks.taken[at] > 0
                           ? sumsOf<T>(blocks)[at] / static_cast<A>(blocks.taken[at])
                           : std::numeric_limits<A>::quiet_NaN();
        std::uint8_t* pixel = out + 4 * b * repeat;
        paint(map, static_cast<double>(mean), pixel);
        for (std::uint64_t copy = 1; copy < repeat; ++copy) {
          std::copy(pixel, pixel + 4, pixel + 4 * copy);
        }
      }
    }
    if (!png->writeRows(strip.data(), static_cast<std::uint32_t>(rows))) return false;
  }
  return png->finish();
}

// The blocks' shape for the picture of job.
void shapeBlocks(const PixelJob& job, BlockSums* blocks) {
  blocks->k = job.geometry.reduced ? job.geometry.k : 1;
  blocks->across = job.geometry.reduced ? job.geometry.width : job.cols;
  blocks->down = job.geometry.reduced ? job.geometry.height : job.rows;
}

template <typename T>
bool addAll(PlanePasses* passes, const PixelJob& job, BlockSums* blocks, std::string* why) {
  shapeBlocks(job, blocks);
  blocks->positions.clear();
  try {
    sumsOf<T>(blocks).assign(blocks->across * blocks->down, Sum<T>(0));
    blocks->taken.assign(blocks->across * blocks->down, 0);
  } catch (const std::bad_alloc&) {
    *why = kNoRoomForPicture;
    return false;
  }
  const Counts<T> counts = countsFor<T>(*job.noData);
  bool read = false;
  withPixelScale<T>(job.colours, job.descending, [&](auto scale) {
    read = passes->pass([&](const void* values, std::uint64_t count, std::uint64_t first) {
      if (count > 0) {
        addPiece(static_cast<const T*>(values), count, first, job.cols, counts, scale, blocks);
      }
    });
  });
  if (!read) *why = passes->why();
  return read;
}

}  // namespace

bool StreamedPicture::prepare(const PixelJob& job) {
  shapeBlocks(job, &blocks_);
  const std::size_t n = blocks_.across * blocks_.down;
  try {
    blocks_.rawSums.assign(n, 0);
    blocks_.rawMagnitudes.assign(n, 0);
    blocks_.infinite.assign(n, 0);
    blocks_.taken.assign(n, 0);
  } catch (const std::bad_alloc&) {
    blocks_ = BlockSums();
    return false;
  }
  const ElementType type = job.type;
  const std::uint64_t cols = job.cols;
  const NoData noData = *job.noData;
  rawTake_ = [this, type, cols, noData](const void* values, std::uint64_t count,
                                        std::uint64_t first) {
    if (count == 0) return;
    withElementType(type, [&](auto zero) {
      using T = decltype(zero);
      addRawPiece(static_cast<const T*>(values), count, first, cols, countsFor<T>(noData),
                  &blocks_);
    });
  };
  return true;
}

bool StreamedPicture::read(PlanePasses* passes, const PixelJob& job, std::string* why) {
  job_ = job;
  return withElementType(job.type, [&](auto zero) {
    using T = decltype(zero);
    // The raw sums of the first pass give every colour where they are sure
    // to; else the plane is read once more, each value's position summed.
    if (!blocks_.rawSums.empty() && estimatePositions<T>(job_, &blocks_)) return true;
    return addAll<T>(passes, job_, &blocks_, why);
  });
}

bool StreamedPicture::write(PngWriter* png) const {
  return withElementType(job_.type, [&](auto zero) {
    return writeMeans<decltype(zero)>(blocks_, job_.geometry, *job_.map, png);
  });
}

bool StreamedPicture::writeToMemory(std::string* png, std::string* why) const {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&bytes, &size);
  if (file == nullptr) {
    *why = kNoRoomForPicture;
    return false;
  }
  bool written;
  std::string reason;
  {
    PngWriter writer(file);
    written = write(&writer);
    if (!written) reason = writer.reason();
  }
  const bool closed = std::fclose(file) == 0;
  if (written && closed) png->assign(bytes, size);
  std::free(bytes);
  if (!written || !closed) {
    *why = "the picture could not be made: " + (reason.empty() ? std::string("write error") : reason);
    return false;
  }
  return true;
}

}  // namespace qv::picture
