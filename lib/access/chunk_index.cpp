// The chunk index reader's entry: the dataset's object header is searched
// for its layout message, which names the kind of index and where it is;
// the kinds themselves are walked in chunk_btree.cpp and chunk_arrays.cpp.
#include "access/chunk_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "access/chunk_index_parts.h"
#include "access/metadata_checksum.h"

namespace qv {
namespace chunk_index {

// The bounds test subtracts from file.end only once address is known to be below it, so a huge
// address plus size cannot wrap round and pass. With end 100 and address 90, 10 bytes load and 11
// are refused. An address at the end fails even for zero bytes. After a failed read the block
// keeps its new size, so its contents must not be used.
bool Block::load(const IndexBytes& file, uint64_t address, std::size_t bytes) {
  if (bytes > kLargestBlock || address >= file.end || bytes > file.end - address) return false;
  bytes_.resize(bytes);
  return bytes == 0 || file.read(file.context, address, bytes_.data(), bytes);
}

// The stored sum is decoded from the block's own last four bytes, so a caller must load exactly up
// to the end of the sum for this to hold.
bool Block::summed() const {
  if (bytes_.size() < 4) return false;
  Cursor stored(bytes_.data() + bytes_.size() - 4, 4);
  return metadataChecksum(bytes_.data(), bytes_.size() - 4) == stored.number(4);
}

// A failed read leaves the position where it was and every later one gives 0, so callers can read
// several fields in a row and test ok() once before using them.
uint64_t Cursor::number(unsigned width) {
  if (!ok_ || width == 0 || width > 8 || width > left_) {
    ok_ = false;
    return 0;
  }
  uint64_t value = 0;
  // The lowest byte comes first: bytes 34 12 (hex) with width 2 give 0x1234, whatever the
  // machine's own byte order.
  for (unsigned i = 0; i < width; ++i) value |= static_cast<uint64_t>(at_[i]) << (8 * i);
  at_ += width;
  left_ -= width;
  return value;
}

// A mismatch spoils the cursor as well as returning false, so nothing after it can be decoded by
// mistake.
bool Cursor::signature(const char* four) {
  if (!ok_ || left_ < 4 || std::memcmp(at_, four, 4) != 0) {
    ok_ = false;
    return false;
  }
  skip(4);
  return true;
}

void Cursor::skip(std::size_t bytes) {
  if (!ok_ || bytes > left_) {
    ok_ = false;
    return;
  }
  at_ += bytes;
  left_ -= bytes;
}

bool Walk::add(const hsize_t* offset, unsigned mask, uint64_t bytes, uint64_t chunkAddress) {
  const IndexedDataset& set = *dataset;
  bool inside = true;
  for (int d = 0; d < set.rank; ++d) {
    // With chunk extent 10 and largest extent 25, offsets 0, 10 and 20 pass, while 15 (not a
    // chunk's start) and 30 (past the extent) fail the walk.
    if (offset[d] % set.chunk[d] != 0 ||
        (set.maxDims[d] != H5S_UNLIMITED && offset[d] >= set.maxDims[d])) {
      return false;
    }
    // Being outside is only noted here, so that the size and address of a chunk nobody asked for
    // are still checked below and a bad entry fails the walk.
    if (offset[d] >= set.dims[d] || offset[d] < first[d] || offset[d] > last[d]) inside = false;
  }
  if (bytes == 0 || undefinedAddress(chunkAddress, file->offsetSize) ||
      chunkAddress >= file->end || bytes > file->end - chunkAddress) {
    return false;
  }
  if (!inside) return true;
  IndexedChunk chunk;
  std::copy(offset, offset + set.rank, chunk.offset);
  chunk.filterMask = mask;
  chunk.bytes = bytes;
  chunk.address = chunkAddress;
  return sink->take(sink->context, chunk);
}

namespace {

constexpr unsigned kLayoutMessage = 0x08;
constexpr unsigned kContinuationMessage = 0x10;
constexpr int kMostHeaderBlocks = 64;  // a header that goes on further is not read

// A run of an object header's messages still to be searched.
struct HeaderBlock {
  uint64_t address = 0;
  uint64_t length = 0;
};

// Looks through the messages of one header block for the layout message,
// copying its data to layout, and notes the continuation blocks it names.
// False when the block is not as the format says.
bool searchMessages(const IndexBytes& file, Cursor messages, int version,
                    std::vector<HeaderBlock>* more, std::vector<unsigned char>* layout) {
  const std::size_t headerSize = version == 1 ? 8 : 4;
  // Fewer bytes than a message header at the end of a block are taken as a gap and end the search
  // without failing.
  while (messages.ok() && messages.left() >= headerSize) {
    unsigned type = 0;
    std::size_t size = 0;
    if (version == 1) {
      type = static_cast<unsigned>(messages.number(2));
      size = static_cast<std::size_t>(messages.number(2));
      messages.skip(4);
    } else {
      type = static_cast<unsigned>(messages.number(1));
      size = static_cast<std::size_t>(messages.number(2));
      const unsigned flags = static_cast<unsigned>(messages.number(1));
      // These two bytes are not counted in headerSize, so the block may end inside them; the ok()
      // test below catches that.
      if ((flags & 0x04) != 0) messages.skip(2);
    }
    if (!messages.ok() || size > messages.left()) return false;
    // This cursor ends with the message, so a continuation message that is too short fails instead
    // of reading into the next one.
    Cursor data(messages.at(), size);
    if (type == kLayoutMessage && layout->empty()) {
      layout->assign(messages.at(), messages.at() + size);
    } else if (type == kContinuationMessage) {
      HeaderBlock block;
      block.address = data.number(file.offsetSize);
      block.length = data.number(file.lengthSize);
      if (!data.ok()) return false;
      more->push_back(block);
    }
    // The step uses the declared size for any type, which is how messages of no interest here are
    // passed over.
    messages.skip(size);
  }
  return messages.ok();
}

// The layout message's data, from the object header at address.
bool findLayout(const IndexBytes& file, uint64_t address, std::vector<unsigned char>* layout) {
  Block start;
  // The fixed part of either version's first block.
  const std::size_t prefix = std::min<uint64_t>(file.end - std::min(file.end, address), 32);
  // The inner min makes prefix 0 for an address at or past the end, which load refuses. The
  // 16-byte minimum also ensures that the version byte read below exists.
  if (!start.load(file, address, prefix) || prefix < 16) return false;
  std::vector<HeaderBlock> more;
  int version = 0;
  Block first;
  if (start.data()[0] == 1) {
    version = 1;
    Cursor fixed(start.data(), start.size());
    fixed.skip(8);
    const uint64_t size = fixed.number(4);
    // Capping the size at one byte over kLargestBlock lets load itself refuse a header that is too
    // large. Version 1 messages start 16 bytes in, after the fixed fields and padding.
    if (!first.load(file, address + 16, static_cast<std::size_t>(std::min<uint64_t>(size, kLargestBlock + 1))) ||
        !searchMessages(file, Cursor(first.data(), first.size()), 1, &more, layout)) {
      return false;
    }
  } else {
    Cursor fixed(start.data(), start.size());
    if (!fixed.signature("OHDR") || fixed.number(1) != 2) return false;
    const unsigned flags = static_cast<unsigned>(fixed.number(1));
    if ((flags & 0x20) != 0) fixed.skip(16);
    if ((flags & 0x10) != 0) fixed.skip(4);
    const uint64_t size = fixed.number(1u << (flags & 3));
    if (!fixed.ok()) return false;
    const uint64_t before = static_cast<uint64_t>(fixed.at() - start.data());
    // The block is loaded again from its signature because the sum covers the fixed fields too.
    // With flags 0, before is 7, so 100 bytes of messages need 111 bytes. Testing size first keeps
    // that addition from wrapping.
    if (size > kLargestBlock ||
        !first.load(file, address, static_cast<std::size_t>(before + size + 4)) ||
        !first.summed() ||
        !searchMessages(file, Cursor(first.data() + before, static_cast<std::size_t>(size)), 2,
                        &more, layout)) {
      return false;
    }
    version = 2;
  }
  // The list can grow during the loop, since a continuation block may name others; indexing stays
  // valid when the vector reallocates.
  for (std::size_t i = 0; i < more.size() && layout->empty(); ++i) {
    // Continuation blocks that name each other in a ring are ended by this limit.
    if (static_cast<int>(i) >= kMostHeaderBlocks) return false;
    Block block;
    if (more[i].length > kLargestBlock ||
        !block.load(file, more[i].address, static_cast<std::size_t>(more[i].length))) {
      return false;
    }
    Cursor messages(block.data(), block.size());
    if (version == 2) {
      if (!block.summed() || !messages.signature("OCHK") || block.size() < 8) return false;
      // The messages lie between the 4-byte signature and the 4-byte sum; the size test above
      // keeps this subtraction from wrapping.
      messages = Cursor(block.data() + 4, block.size() - 8);
    }
    if (!searchMessages(file, messages, version, &more, layout)) return false;
  }
  return !layout->empty();
}

// Index kinds of a version-4 layout.
enum IndexKind { kSingleChunk = 1, kImplicit = 2, kFixedArray = 3, kExtensibleArray = 4, kBtree2 = 5 };

// Reads the chunked layout's fields into walk and walks the index it names.
bool walkLayout(const std::vector<unsigned char>& layout, Walk* walk) {
  const IndexedDataset& set = *walk->dataset;
  const IndexBytes& file = *walk->file;
  Cursor fields(layout.data(), layout.size());
  const unsigned version = static_cast<unsigned>(fields.number(1));
  if ((version != 3 && version != 4) || fields.number(1) != 2) return false;
  if (version == 4) walk->flags = static_cast<unsigned>(fields.number(1));
  walk->dimensions = static_cast<int>(fields.number(1));
  if (walk->dimensions != set.rank + 1) return false;
  unsigned width = 4;
  // Version 3 puts the address before the extents, version 4 after the index's parameters, so each
  // is read at its own place.
  if (version == 3) {
    walk->address = fields.number(file.offsetSize);
  } else {
    width = static_cast<unsigned>(fields.number(1));
  }
  walk->chunkBytes = 1;
  for (int d = 0; d < walk->dimensions; ++d) {
    const uint64_t extent = fields.number(width);
    const uint64_t expected = d < set.rank ? set.chunk[d] : set.elementSize;
    // The product includes the element size: 10 by 20 chunks of 8-byte elements give 1600 bytes.
    if (extent != expected || __builtin_mul_overflow(walk->chunkBytes, extent, &walk->chunkBytes)) {
      return false;
    }
  }
  if (!fields.ok()) return false;
  if (version == 3) return walkBtree(walk);
  const unsigned kind = static_cast<unsigned>(fields.number(1));
  if (kind == kSingleChunk && (walk->flags & 0x02) != 0) {
    walk->singleBytes = fields.number(file.lengthSize);
    walk->singleMask = static_cast<unsigned>(fields.number(4));
  } else if (kind == kFixedArray) {
    walk->pageBits = static_cast<unsigned>(fields.number(1));
  } else if (kind == kExtensibleArray) {
    fields.skip(5);  // the array's parameters, read again from its header
  } else if (kind == kBtree2) {
    fields.skip(6);  // the tree's parameters, read again from its header
  }
  // The address directly follows the kind's parameters, so each kind above must step past exactly
  // its own or a wrong address is read here.
  walk->address = fields.number(file.offsetSize);
  if (!fields.ok()) return false;
  switch (kind) {
    case kSingleChunk: return walkSingleChunk(walk);
    case kImplicit: return walkImplicit(walk);
    case kFixedArray: return walkFixedArray(walk);
    case kExtensibleArray: return walkExtensibleArray(walk);
    case kBtree2: return walkBtree2(walk);
    default: return false;
  }
}

}  // namespace
}  // namespace chunk_index

bool readChunkIndex(const IndexBytes& file, const IndexedDataset& dataset, const hsize_t* first,
                    const hsize_t* last, const ChunkSink& sink) {
  using namespace chunk_index;
  if (file.read == nullptr || dataset.rank < 1 || dataset.rank > kMostIndexedRank ||
      dataset.elementSize == 0 || (file.offsetSize != 4 && file.offsetSize != 8) ||
      (file.lengthSize != 4 && file.lengthSize != 8)) {
    return false;
  }
  Walk walk;
  walk.file = &file;
  walk.dataset = &dataset;
  walk.sink = &sink;
  for (int d = 0; d < dataset.rank; ++d) {
    // This must come before the remainders below, which would otherwise divide by zero.
    if (dataset.chunk[d] == 0 || dataset.chunk[d] > UINT32_MAX) return false;
    // Both corners are rounded down to chunk starts: with chunk extent 10, a box from 13 to 27
    // becomes 10 to 20, so the chunk at 10 that holds element 13 is included.
    walk.first[d] = first[d] - first[d] % dataset.chunk[d];
    walk.last[d] = last[d] - last[d] % dataset.chunk[d];
  }
  // Blocks, the header lists and a sink that appends to a vector can all run out of memory; that
  // becomes a plain failure, with chunks already taken left in the sink.
  try {
    std::vector<unsigned char> layout;
    return findLayout(file, dataset.header, &layout) && walkLayout(layout, &walk);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {
bool append(void* context, const IndexedChunk& chunk) {
  static_cast<std::vector<IndexedChunk>*>(context)->push_back(chunk);
  return true;
}
}  // namespace

bool readChunkIndex(const IndexBytes& file, const IndexedDataset& dataset, const hsize_t* first,
                    const hsize_t* last, std::vector<IndexedChunk>* chunks) {
  // The vector is not cleared first, and after a failure it may hold part of the chunks.
  ChunkSink sink;
  sink.take = append;
  sink.context = chunks;
  return readChunkIndex(file, dataset, first, last, sink);
}

}  // namespace qv
