// Fuzzes the chunk index reader on a file's bytes. An input is a 64-byte
// description of the dataset (make_index_seeds.py writes it: the object
// header's address, 8 bytes; the rank, 1 byte; whether it has filters, 1
// byte; the element size, 2 bytes; then per dimension up to 4 its extent,
// largest extent and chunk extent, 4 bytes each, the largest 0xffffffff for
// unlimited) and the file's bytes after it. Whatever the bytes, the reader
// returns, and every chunk it gives lies in the file, inside the extents,
// at a chunk's place, and once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "access/chunk_index.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kDescription = 64;
// The dimensions the description has room for (12 bytes each after 12).
constexpr int kDescribedRank = 4;
static_assert(12 + 12 * kDescribedRank <= kDescription, "the description holds its dimensions");

struct Image {
  const uint8_t* bytes;
  std::size_t size;
};

bool readImage(void* context, uint64_t address, void* buffer, std::size_t bytes) {
  const auto* image = static_cast<const Image*>(context);
  if (address > image->size || bytes > image->size - address) return false;
  std::memcpy(buffer, image->bytes + address, bytes);
  return true;
}

uint64_t number(const uint8_t* at, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kDescription) return 0;
  qv::IndexedDataset set;
  set.header = number(data, 8);
  set.rank = 1 + data[8] % kDescribedRank;
  set.filtered = data[9] != 0;
  set.elementSize = 1 + number(data + 10, 2) % 64;
  for (int d = 0; d < set.rank; ++d) {
    const uint8_t* dim = data + 12 + 12 * d;
    set.dims[d] = number(dim, 4) % 100000;
    const uint64_t largest = number(dim + 4, 4);
    set.maxDims[d] = largest == 0xffffffffu ? H5S_UNLIMITED : std::max<uint64_t>(largest, set.dims[d]);
    set.chunk[d] = 1 + number(dim + 8, 4) % 100000;
  }
  Image image{data + kDescription, size - kDescription};
  qv::IndexBytes file;
  file.read = readImage;
  file.context = &image;
  file.end = image.size;
  hsize_t first[qv::kMostIndexedRank] = {};
  hsize_t last[qv::kMostIndexedRank] = {};
  for (int d = 0; d < set.rank; ++d) last[d] = set.dims[d] > 0 ? set.dims[d] - 1 : 0;
  std::vector<qv::IndexedChunk> chunks;
  if (!qv::readChunkIndex(file, set, first, last, &chunks)) return 0;
  std::set<std::vector<hsize_t>> seen;
  for (const qv::IndexedChunk& chunk : chunks) {
    FUZZ_CHECK(chunk.bytes > 0 && chunk.address < image.size &&
               chunk.bytes <= image.size - chunk.address);
    for (int d = 0; d < set.rank; ++d) {
      FUZZ_CHECK(chunk.offset[d] % set.chunk[d] == 0 && chunk.offset[d] < set.dims[d]);
    }
    FUZZ_CHECK(seen.insert(std::vector<hsize_t>(chunk.offset, chunk.offset + set.rank)).second);
  }
  return 0;
}
