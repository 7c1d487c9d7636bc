/* Internal to the chunk index reader: bounded reads of the file's blocks,
   a cursor that decodes their fields, and the walk every index kind feeds
   its chunks to. */
#ifndef QV_ACCESS_CHUNK_INDEX_PARTS_H
#define QV_ACCESS_CHUNK_INDEX_PARTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "access/chunk_index.h"

namespace qv {
namespace chunk_index {

/* The largest block read in one piece: no index block of a real file comes
   near it, and a lying size asks for no more memory than this. */
constexpr std::size_t kLargestBlock = std::size_t{64} << 20;

/* Whether value, a field of width bytes, is the undefined address. */
inline bool undefinedAddress(uint64_t value, unsigned width) {
  return width >= 8 ? value == UINT64_MAX : value == (uint64_t{1} << (8 * width)) - 1;
}

/* The bytes of one block, read whole from the file. */
class Block {
 public:
  /* False when the block would reach past the file's end, is larger than
     kLargestBlock or the read fails. */
  bool load(const IndexBytes& file, uint64_t address, std::size_t bytes);
  /* Whether the last 4 bytes are the checksum of the ones before. */
  bool summed() const;
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

/* Reads fields one after the other from a run of bytes; once a field
   would pass its end, every later one is 0 and ok() is false. */
class Cursor {
 public:
  Cursor(const unsigned char* bytes, std::size_t size) : at_(bytes), left_(size) {}
  uint64_t number(unsigned width);  // little-endian, 1 to 8 bytes
  bool signature(const char* four);
  void skip(std::size_t bytes);
  std::size_t left() const { return left_; }
  const unsigned char* at() const { return at_; }
  bool ok() const { return ok_; }

 private:
  const unsigned char* at_;
  std::size_t left_;
  bool ok_ = true;
};

/* The walk of one dataset's index: what the layout message says, the box
   asked for, and the chunks found. */
struct Walk {
  const IndexBytes* file = nullptr;
  const IndexedDataset* dataset = nullptr;
  int dimensions = 0;        // the layout's: the rank plus one
  uint64_t address = 0;      // the index's
  uint64_t chunkBytes = 0;   // of one whole chunk, unfiltered
  unsigned flags = 0;        // of a version-4 layout
  uint64_t singleBytes = 0;  // a filtered single chunk's size and mask
  unsigned singleMask = 0;
  unsigned pageBits = 0;     // of a fixed array
  hsize_t first[kMostIndexedRank] = {};  // the box's first and last chunk offsets
  hsize_t last[kMostIndexedRank] = {};
  const ChunkSink* sink = nullptr;

  /* Takes one chunk the index holds: false when it is not at a chunk's
     place within the largest extents, has no bytes, or its bytes reach past
     the file. A chunk outside the box or the present extents is passed
     over. */
  bool add(const hsize_t* offset, unsigned mask, uint64_t bytes, uint64_t chunkAddress);
};

/* The kinds of index, each walking from walk.address. */
bool walkBtree(Walk* walk);
bool walkSingleChunk(Walk* walk);
bool walkImplicit(Walk* walk);
bool walkFixedArray(Walk* walk);
bool walkExtensibleArray(Walk* walk);
bool walkBtree2(Walk* walk);

/* Calls visit(offset, position) for each chunk of the box in row-major
   order, position being its row-major place in the grid of the largest
   extents; false when those are unlimited or the grid's count overflows,
   or when visit returns false. *count gets the grid's count. */
template <typename Visit>
bool forEachBoxChunk(const Walk& walk, uint64_t* count, Visit visit) {
  const IndexedDataset& dataset = *walk.dataset;
  const int rank = dataset.rank;
  uint64_t across[kMostIndexedRank] = {};
  uint64_t total = 1;
  for (int d = 0; d < rank; ++d) {
    if (dataset.maxDims[d] == H5S_UNLIMITED || dataset.chunk[d] == 0) return false;
    across[d] = (dataset.maxDims[d] + dataset.chunk[d] - 1) / dataset.chunk[d];
    if (__builtin_mul_overflow(total, across[d], &total)) return false;
  }
  *count = total;
  hsize_t offset[kMostIndexedRank] = {};
  for (int d = 0; d < rank; ++d) {
    if (walk.first[d] > walk.last[d] || walk.first[d] >= dataset.dims[d]) return true;
    offset[d] = walk.first[d];
  }
  for (;;) {
    uint64_t position = 0;
    for (int d = 0; d < rank; ++d) position = position * across[d] + offset[d] / dataset.chunk[d];
    if (!visit(static_cast<const hsize_t*>(offset), position)) return false;
    int d = rank - 1;
    for (; d >= 0; --d) {
      offset[d] += dataset.chunk[d];
      if (offset[d] <= walk.last[d] && offset[d] < dataset.dims[d]) break;
      offset[d] = walk.first[d];
    }
    if (d < 0) return true;
  }
}

}  // namespace chunk_index
}  // namespace qv

#endif
