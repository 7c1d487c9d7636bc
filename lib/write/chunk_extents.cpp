// The chunk layout rule of compressed datasets.
#include <algorithm>

#include "write/chunks.h"

namespace qv {

const std::uint64_t kChunkByteLimit = (std::uint64_t{1} << 32) - (std::uint64_t{2} << 20);

namespace {

// a * b, or limit + 1 when that is more than limit.
std::uint64_t productUpTo(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  if (a == 0 || b == 0) return 0;
  return a > limit / b ? limit + 1 : a * b;
}

}  // namespace

bool chunkExtents(int ndims, const hsize_t* extents, std::size_t elementSize,
                  std::uint64_t limit, hsize_t* chunk) {
  // below[d]: the bytes of one index of dimension d, every later dimension
  // whole (up to limit + 1).
  std::uint64_t below[H5S_MAX_RANK + 1];
  below[ndims] = elementSize;
  for (int d = ndims - 1; d >= 0; --d) {
    chunk[d] = std::max<hsize_t>(extents[d], 1);
    below[d] = productUpTo(below[d + 1], chunk[d], limit);
  }
  if (below[0] <= limit) return true;
  for (int d = 0; d < ndims; ++d) {
    std::uint64_t slice = below[d + 1];
    if (slice > limit) {
      chunk[d] = 1;
      continue;
    }
    // As many indices as fit, then spread evenly over that many chunks.
    std::uint64_t most = limit / slice;
    std::uint64_t chunks = (chunk[d] + most - 1) / most;
    chunk[d] = (chunk[d] + chunks - 1) / chunks;
    return true;
  }
  return false;
}

}  // namespace qv
