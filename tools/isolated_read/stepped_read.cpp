// A stepped selection is read as the in-process objects read it (covering
// slabs of runs of kept rows, within a budget), but the covering slabs stay
// in this process: only the kept values go into the shared memory, whose
// pages cost the system more than the reading of the values does.
#include "isolated_read/stepped_read.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "read/read.h"

namespace isolatedread {

namespace {

// Copies the kept values of a covering slab of extents slab (steps step)
// into out, in C order: the last dimension's values one at a time, the
// others by an odometer over the kept positions.
void keep(const char* slab, const std::vector<hsize_t>& extents, const std::vector<hsize_t>& step,
          size_t element, char* out) {
  size_t rank = extents.size();
  std::vector<size_t> strides(rank, element);
  for (size_t d = rank - 1; d-- > 0;) strides[d] = strides[d + 1] * extents[d + 1];
  std::vector<hsize_t> kept(rank), index(rank, 0);
  size_t rows = 1;
  for (size_t d = 0; d < rank; ++d) {
    kept[d] = keptOf(extents[d], step[d]);
    if (d + 1 < rank) rows *= kept[d];
  }
  size_t last = rank - 1, jump = strides[last] * step[last];
  for (size_t row = 0; row < rows; ++row) {
    const char* from = slab;
    for (size_t d = 0; d < last; ++d) from += index[d] * step[d] * strides[d];
    for (hsize_t i = 0; i < kept[last]; ++i, from += jump, out += element) {
      std::memcpy(out, from, element);
    }
    for (size_t d = last; d-- > 0;) {
      if (++index[d] < kept[d]) break;
      index[d] = 0;
    }
  }
}

}  // namespace

bool readStepped(hid_t file, const char* name, const std::vector<hsize_t>& first,
                 const std::vector<hsize_t>& length, const std::vector<hsize_t>& step,
                 size_t element, char* out, size_t budget, size_t storedBudget) {
  size_t rank = length.size();
  size_t rowBytes = element, keptRowBytes = element;
  for (size_t d = 1; d < rank; ++d) {
    rowBytes *= length[d];
    keptRowBytes *= keptOf(length[d], step[d]);
  }
  hsize_t keptRows = keptOf(length[0], step[0]);
  hsize_t perPiece = std::max<hsize_t>(1, budget / std::max<size_t>(1, rowBytes * step[0]));
  perPiece = std::min(perPiece, keptRows);
  std::vector<char> buffer;
  try {
    buffer.resize(((perPiece - 1) * step[0] + 1) * rowBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::vector<hsize_t> at(first), extents(length);
  for (hsize_t done = 0; done < keptRows; done += perPiece) {
    hsize_t taken = std::min(perPiece, keptRows - done);
    at[0] = first[0] + done * step[0];
    extents[0] = (taken - 1) * step[0] + 1;
    size_t bytes = extents[0] * rowBytes;
    if (!readDatasetSlabWithin(file, name, static_cast<int>(rank), at.data(), extents.data(),
                               buffer.data(), bytes, storedBudget)) {
      return false;
    }
    keep(buffer.data(), extents, step, element, out + done * keptRowBytes);
  }
  return true;
}

}  // namespace isolatedread
