// The indexes of the 1.10 file format that place chunks by their row-major
// position in the grid of the largest extents: one chunk alone, chunks laid
// out one after the other (implicit), and the fixed array, whose pages are
// read only where the box has chunks, each once.
#include <algorithm>

#include "access/chunk_index_parts.h"

namespace qv {
namespace chunk_index {

bool walkSingleChunk(Walk* walk) {
  const IndexedDataset& set = *walk->dataset;
  for (int d = 0; d < set.rank; ++d) {
    if (set.chunk[d] < set.dims[d]) return false;
  }
  const bool filtered = (walk->flags & 0x02) != 0;
  if (filtered != set.filtered) return false;
  const hsize_t origin[QV_MAX_RANK] = {};
  if (undefinedAddress(walk->address, walk->file->offsetSize)) return true;  // never written
  return walk->add(origin, filtered ? walk->singleMask : 0,
                   filtered ? walk->singleBytes : walk->chunkBytes, walk->address);
}

bool walkImplicit(Walk* walk) {
  if (walk->dataset->filtered) return false;
  if (undefinedAddress(walk->address, walk->file->offsetSize)) return true;  // none allocated
  uint64_t count = 0;
  const uint64_t chunkBytes = walk->chunkBytes;
  // The whole grid must lie in the file before any chunk is taken.
  if (!forEachBoxChunk(*walk, &count, [](const hsize_t*, uint64_t) { return true; })) return false;
  uint64_t span = 0;
  if (__builtin_mul_overflow(count, chunkBytes, &span) || walk->address >= walk->file->end ||
      span > walk->file->end - walk->address) {
    return false;
  }
  return forEachBoxChunk(*walk, &count, [walk, chunkBytes](const hsize_t* offset, uint64_t at) {
    return walk->add(offset, 0, chunkBytes, walk->address + at * chunkBytes);
  });
}

namespace {

constexpr unsigned kMostPageBits = 32;

// The fixed array's header and data block, and the page of entries last read.
class FixedArray {
 public:
  explicit FixedArray(Walk* walk) : walk_(walk), file_(*walk->file) {}

  bool open() {
    Block header;
    const std::size_t headerSize = 4 + 4 + file_.lengthSize + file_.offsetSize + 4;
    if (!header.load(file_, walk_->address, headerSize) || !header.summed()) return false;
    Cursor fields(header.data(), header.size());
    fields.signature("FAHD");
    const uint64_t version = fields.number(1);
    const uint64_t client = fields.number(1);
    entrySize_ = static_cast<std::size_t>(fields.number(1));
    pageBits_ = static_cast<unsigned>(fields.number(1));
    count_ = fields.number(file_.lengthSize);
    const uint64_t blockAddress = fields.number(file_.offsetSize);
    const bool filtered = walk_->dataset->filtered;
    if (!fields.ok() || version != 0 || client != (filtered ? 1u : 0u) ||
        pageBits_ != walk_->pageBits || pageBits_ == 0 || pageBits_ > kMostPageBits ||
        (filtered ? entrySize_ <= file_.offsetSize + 4 || entrySize_ > file_.offsetSize + 12
                  : entrySize_ != file_.offsetSize)) {
      return false;
    }
    pageEntries_ = uint64_t{1} << pageBits_;
    paged_ = count_ > pageEntries_;
    const uint64_t pages = paged_ ? (count_ + pageEntries_ - 1) / pageEntries_ : 0;
    const std::size_t prefix = 4 + 2 + file_.offsetSize;
    const uint64_t inBlock = paged_ ? (pages + 7) / 8 : count_ * entrySize_;
    if (inBlock > kLargestBlock || !block_.load(file_, blockAddress, prefix + inBlock + 4) ||
        !block_.summed()) {
      return false;
    }
    Cursor start(block_.data(), block_.size());
    start.signature("FADB");
    if (start.number(1) != 0 || start.number(1) != client ||
        start.number(file_.offsetSize) != walk_->address || !start.ok()) {
      return false;
    }
    firstPage_ = blockAddress + block_.size();
    return true;
  }

  uint64_t count() const { return count_; }

  // Takes the chunk at position of the grid, whose offset is given.
  bool take(const hsize_t* offset, uint64_t position) {
    if (position >= count_) return false;
    const unsigned char* entry = nullptr;
    if (!paged_) {
      entry = block_.data() + 4 + 2 + file_.offsetSize + position * entrySize_;
    } else {
      const uint64_t page = position / pageEntries_;
      if (!pageWritten(page)) return true;
      if (page != loadedPage_ && !loadPage(page)) return false;
      entry = page_.data() + (position % pageEntries_) * entrySize_;
    }
    Cursor fields(entry, entrySize_);
    const uint64_t address = fields.number(file_.offsetSize);
    if (undefinedAddress(address, file_.offsetSize)) return true;  // never written
    uint64_t bytes = walk_->chunkBytes;
    unsigned mask = 0;
    if (walk_->dataset->filtered) {
      bytes = fields.number(static_cast<unsigned>(entrySize_ - file_.offsetSize - 4));
      mask = static_cast<unsigned>(fields.number(4));
    }
    return fields.ok() && walk_->add(offset, mask, bytes, address);
  }

 private:
  bool pageWritten(uint64_t page) const {
    const unsigned char* bitmap = block_.data() + 4 + 2 + file_.offsetSize;
    return (bitmap[page / 8] & (0x80u >> (page % 8))) != 0;
  }

  bool loadPage(uint64_t page) {
    const uint64_t fullBytes = pageEntries_ * entrySize_ + 4;
    const uint64_t entries = std::min(pageEntries_, count_ - page * pageEntries_);
    if (fullBytes > kLargestBlock || page > (UINT64_MAX - firstPage_) / fullBytes ||
        !page_.load(file_, firstPage_ + page * fullBytes,
                    static_cast<std::size_t>(entries * entrySize_ + 4)) ||
        !page_.summed()) {
      return false;
    }
    loadedPage_ = page;
    return true;
  }

  Walk* walk_;
  const IndexBytes& file_;
  std::size_t entrySize_ = 0;
  unsigned pageBits_ = 0;
  uint64_t count_ = 0;
  uint64_t pageEntries_ = 0;
  bool paged_ = false;
  Block block_;
  uint64_t firstPage_ = 0;
  Block page_;
  uint64_t loadedPage_ = UINT64_MAX;
};

}  // namespace

bool walkFixedArray(Walk* walk) {
  if (undefinedAddress(walk->address, walk->file->offsetSize)) return true;  // none written
  FixedArray array(walk);
  if (!array.open()) return false;
  uint64_t grid = 0;
  return forEachBoxChunk(*walk, &grid, [&array](const hsize_t* offset, uint64_t position) {
           return array.take(offset, position);
         }) &&
         grid == array.count();
}

}  // namespace chunk_index
}  // namespace qv
