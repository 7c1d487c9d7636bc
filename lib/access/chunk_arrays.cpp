// The indexes of the 1.10 file format that place chunks by their row-major
// position in the grid of the largest extents: one chunk alone, chunks laid
// out one after the other (implicit), the fixed array, whose pages are
// read only where the box has chunks, each once, and the extensible array,
// whose blocks are read once each, in the order of their entries.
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
  const hsize_t origin[kMostIndexedRank] = {};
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

namespace qv {
namespace chunk_index {

namespace {

constexpr unsigned kMostElementBits = 64;
constexpr std::size_t kMostSuperBlocks = 128;

// One super block's row of the extensible array: how many data blocks it
// has, of how many entries each, and the first entry and data block of it.
struct SuperBlockInfo {
  uint64_t blocks = 0;
  uint64_t entries = 0;
  uint64_t firstEntry = 0;
};

// The extensible array of a dataset of one unlimited dimension: its
// header, index block, and the secondary and data blocks they name, each
// read once, entry by entry in order.
class ExtensibleArray {
 public:
  explicit ExtensibleArray(Walk* walk) : walk_(walk), file_(*walk->file) {}

  bool run() {
    if (!openHeader() || !gridOrder()) return false;
    Block index;
    const uint64_t direct = 2 * (uint64_t{superPointers_} - 1);
    const uint64_t inIndex = superRows_ > indexRows_ ? superRows_ - indexRows_ : 0;
    const std::size_t size =
        4 + 2 + file_.offsetSize + indexEntries_ * entrySize_ + (direct + inIndex) * file_.offsetSize + 4;
    if (!index.load(file_, indexAddress_, size) || !index.summed()) return false;
    Cursor fields(index.data(), index.size());
    if (!prefix(&fields, "EAIB")) return false;
    for (uint64_t i = 0; i < indexEntries_; ++i) {
      if (!entry(fields.at(), i)) return false;
      fields.skip(entrySize_);
    }
    uint64_t row = 0;
    uint64_t inRow = 0;
    for (uint64_t i = 0; i < direct; ++i) {
      while (row < superRows_ && inRow >= rows_[row].blocks) {
        ++row;
        inRow = 0;
      }
      const uint64_t address = fields.number(file_.offsetSize);
      if (row >= superRows_ || !fields.ok()) return false;
      if (!dataBlock(address, row, inRow++, i, nullptr, 0)) return false;
    }
    for (uint64_t s = indexRows_; s < superRows_; ++s) {
      const uint64_t address = fields.number(file_.offsetSize);
      if (!fields.ok() || !superBlock(address, s)) return false;
    }
    return fields.ok();
  }

 private:
  bool openHeader() {
    Block header;
    const std::size_t size = 4 + 2 + 6 + 6 * file_.lengthSize + file_.offsetSize + 4;
    if (!header.load(file_, walk_->address, size) || !header.summed()) return false;
    Cursor fields(header.data(), header.size());
    fields.signature("EAHD");
    const uint64_t version = fields.number(1);
    client_ = static_cast<unsigned>(fields.number(1));
    entrySize_ = static_cast<std::size_t>(fields.number(1));
    const unsigned elementBits = static_cast<unsigned>(fields.number(1));
    indexEntries_ = fields.number(1);
    const uint64_t leastEntries = fields.number(1);
    superPointers_ = static_cast<unsigned>(fields.number(1));
    const unsigned pageBits = static_cast<unsigned>(fields.number(1));
    fields.skip(4 * file_.lengthSize);  // counts and sizes of the blocks made
    maxSet_ = fields.number(file_.lengthSize);
    fields.skip(file_.lengthSize);
    indexAddress_ = fields.number(file_.offsetSize);
    const bool filtered = walk_->dataset->filtered;
    // The least entries of a data block and the least data blocks of a
    // super block are powers of two.
    if (!fields.ok() || version != 0 || client_ != (filtered ? 1u : 0u) ||
        (filtered ? entrySize_ <= file_.offsetSize + 4 || entrySize_ > file_.offsetSize + 12
                  : entrySize_ != file_.offsetSize) ||
        elementBits == 0 || elementBits > kMostElementBits || pageBits >= elementBits ||
        leastEntries == 0 || (leastEntries & (leastEntries - 1)) != 0 || superPointers_ == 0 ||
        (superPointers_ & (superPointers_ - 1)) != 0 ||
        (elementBits < 64 && maxSet_ > (uint64_t{1} << elementBits))) {
      return false;
    }
    pageEntries_ = uint64_t{1} << pageBits;
    offsetBytes_ = (elementBits + 7) / 8;
    const unsigned leastBits = static_cast<unsigned>(__builtin_ctzll(leastEntries));
    if (leastBits > elementBits) return false;
    superRows_ = 1 + elementBits - leastBits;
    if (superRows_ > kMostSuperBlocks) return false;
    indexRows_ = 2 * static_cast<uint64_t>(__builtin_ctz(superPointers_));
    uint64_t first = 0;
    for (uint64_t s = 0; s < superRows_; ++s) {
      SuperBlockInfo& info = rows_[s];
      if (s / 2 >= 63 || (s + 1) / 2 + leastBits >= 64) return false;
      info.blocks = uint64_t{1} << (s / 2);
      info.entries = leastEntries << ((s + 1) / 2);
      info.firstEntry = first;
      uint64_t span = 0;
      if (__builtin_mul_overflow(info.blocks, info.entries, &span) ||
          __builtin_add_overflow(first, span, &first)) {
        first = UINT64_MAX;
      }
    }
    return !undefinedAddress(indexAddress_, file_.offsetSize);
  }

  // The place of entries in the grid: the unlimited dimension first, the
  // others after it in their order.
  bool gridOrder() {
    const IndexedDataset& set = *walk_->dataset;
    int unlimited = -1;
    for (int d = 0; d < set.rank; ++d) {
      if (set.maxDims[d] == H5S_UNLIMITED) {
        if (unlimited >= 0) return false;
        unlimited = d;
      }
    }
    if (unlimited < 0) return false;
    order_[0] = unlimited;
    for (int d = 0, at = 1; d < set.rank; ++d) {
      if (d != unlimited) order_[at++] = d;
    }
    for (int i = set.rank - 1; i >= 0; --i) {
      const int d = order_[i];
      down_[i] = i == set.rank - 1 ? 1 : down_[i + 1] * across_[i + 1];
      across_[i] = d == unlimited ? 0 : (set.maxDims[d] + set.chunk[d] - 1) / set.chunk[d];
      if (i > 0 && (across_[i] == 0 || down_[i] > UINT64_MAX / across_[i])) return false;
    }
    return true;
  }

  // The fields every block but the header starts with; true when they name
  // this array.
  bool prefix(Cursor* fields, const char* signature) {
    fields->signature(signature);
    const uint64_t version = fields->number(1);
    const uint64_t client = fields->number(1);
    const uint64_t header = fields->number(file_.offsetSize);
    return fields->ok() && version == 0 && client == client_ && header == walk_->address;
  }

  // Takes entry position of the array from its bytes.
  bool entry(const unsigned char* bytes, uint64_t position) {
    if (position >= maxSet_) return true;  // never set
    Cursor fields(bytes, entrySize_);
    const uint64_t address = fields.number(file_.offsetSize);
    if (undefinedAddress(address, file_.offsetSize)) return true;  // never written
    uint64_t size = walk_->chunkBytes;
    unsigned mask = 0;
    if (client_ == 1) {
      size = fields.number(static_cast<unsigned>(entrySize_ - file_.offsetSize - 4));
      mask = static_cast<unsigned>(fields.number(4));
    }
    const IndexedDataset& set = *walk_->dataset;
    hsize_t offset[kMostIndexedRank] = {};
    uint64_t rest = position;
    for (int i = 0; i < set.rank; ++i) {
      const uint64_t along = rest / down_[i];
      rest %= down_[i];
      const int d = order_[i];
      if (along > UINT64_MAX / set.chunk[d]) return false;
      offset[d] = along * set.chunk[d];
    }
    return fields.ok() && walk_->add(offset, mask, size, address);
  }

  // The secondary block of row s at address, and the data blocks it names.
  bool superBlock(uint64_t address, uint64_t s) {
    if (undefinedAddress(address, file_.offsetSize)) return true;
    const SuperBlockInfo& info = rows_[s];
    if (indexEntries_ + info.firstEntry >= maxSet_) return false;  // beyond every entry set
    const bool paged = info.entries > pageEntries_;
    const uint64_t pages = paged ? info.entries / pageEntries_ : 0;
    const uint64_t bitmapBytes = (pages + 7) / 8;
    if (info.blocks > kLargestBlock / (bitmapBytes + file_.offsetSize)) return false;
    Block block;
    const std::size_t size = 4 + 2 + file_.offsetSize + offsetBytes_ +
                             info.blocks * (bitmapBytes + file_.offsetSize) + 4;
    if (!block.load(file_, address, size) || !block.summed()) return false;
    Cursor fields(block.data(), block.size());
    if (!prefix(&fields, "EASB") || fields.number(offsetBytes_) != info.firstEntry) return false;
    const unsigned char* bitmaps = fields.at();
    fields.skip(info.blocks * bitmapBytes);
    for (uint64_t b = 0; b < info.blocks; ++b) {
      const uint64_t dataAddress = fields.number(file_.offsetSize);
      if (!fields.ok() ||
          !dataBlock(dataAddress, s, b, b, paged ? bitmaps : nullptr, b * pages)) {
        return false;
      }
    }
    return true;
  }

  // Data block b of row s at address; pages, when its entries are paged,
  // written where bitmap says from bit firstBit on (the bits of all the
  // blocks of a secondary block follow one another). HDF5 records the first entry of a block the
  // index block names as if it were block listed (its place among those
  // blocks) of its row: either is taken.
  bool dataBlock(uint64_t address, uint64_t s, uint64_t b, uint64_t listed,
                 const unsigned char* bitmap, uint64_t firstBit) {
    if (undefinedAddress(address, file_.offsetSize)) return true;
    const SuperBlockInfo& info = rows_[s];
    const uint64_t start = info.firstEntry + b * info.entries;
    if (indexEntries_ + start >= maxSet_) return false;  // beyond every entry set
    const bool paged = info.entries > pageEntries_;
    if (paged && bitmap == nullptr) return false;  // paged in the index block: not read here
    const std::size_t head = 4 + 2 + file_.offsetSize + offsetBytes_;
    if (!paged && info.entries > kLargestBlock / entrySize_) return false;
    Block block;
    if (!block.load(file_, address, head + (paged ? 0 : info.entries * entrySize_) + 4) ||
        !block.summed()) {
      return false;
    }
    Cursor fields(block.data(), block.size());
    const bool named = prefix(&fields, "EADB");
    const uint64_t recorded = fields.number(offsetBytes_);
    if (!named || !fields.ok() ||
        (recorded != start && recorded != info.firstEntry + listed * info.entries)) {
      return false;
    }
    const uint64_t base = indexEntries_ + start;
    if (!paged) {
      for (uint64_t i = 0; i < info.entries; ++i) {
        if (!entry(fields.at() + i * entrySize_, base + i)) return false;
      }
      return true;
    }
    const uint64_t pageBytes = pageEntries_ * entrySize_ + 4;
    if (pageBytes > kLargestBlock) return false;
    for (uint64_t p = 0; p < info.entries / pageEntries_; ++p) {
      const uint64_t bit = firstBit + p;
      if ((bitmap[bit / 8] & (0x80u >> (bit % 8))) == 0) continue;
      Block page;
      if (p > (UINT64_MAX - address - block.size()) / pageBytes ||
          !page.load(file_, address + block.size() + p * pageBytes,
                     static_cast<std::size_t>(pageBytes)) ||
          !page.summed()) {
        return false;
      }
      for (uint64_t i = 0; i < pageEntries_; ++i) {
        if (!entry(page.data() + i * entrySize_, base + p * pageEntries_ + i)) return false;
      }
    }
    return true;
  }

  Walk* walk_;
  const IndexBytes& file_;
  unsigned client_ = 0;
  std::size_t entrySize_ = 0;
  uint64_t indexEntries_ = 0;
  unsigned superPointers_ = 0;
  uint64_t pageEntries_ = 0;
  unsigned offsetBytes_ = 0;
  uint64_t maxSet_ = 0;
  uint64_t indexAddress_ = 0;
  uint64_t superRows_ = 0;
  uint64_t indexRows_ = 0;
  SuperBlockInfo rows_[kMostSuperBlocks];
  int order_[kMostIndexedRank] = {};
  uint64_t down_[kMostIndexedRank] = {};
  uint64_t across_[kMostIndexedRank] = {};
};

}  // namespace

bool walkExtensibleArray(Walk* walk) {
  if (undefinedAddress(walk->address, walk->file->offsetSize)) return true;  // none written
  ExtensibleArray array(walk);
  return array.run();
}

}  // namespace chunk_index
}  // namespace qv
