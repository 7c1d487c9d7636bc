// Parallel deflate: the input cut into blocks of a fixed size, each deflated
// on a worker thread by a fresh deflater with no dictionary and ended by a
// sync flush, the pieces joined behind one zlib header with the Adler-32 of
// the whole. No block refers to the one before, so a reader that knows
// where the blocks start can inflate them on every core, while any zlib
// inflater reads the whole as one stream.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "codec/codec.h"

namespace qv::codec {

void FreeBytes::operator()(unsigned char* bytes) const noexcept { std::free(bytes); }

namespace {

constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
// The most blocks of zero padding deflated in one go.
constexpr std::size_t kPaddingBatch = 64;

// zlib's bound for a raw stream with the default window and memory level,
// with room for the empty stored block a sync flush ends with.
std::size_t blockBound(std::size_t n) { return n + (n >> 12) + (n >> 14) + (n >> 25) + 7 + 16; }

// The zlib header zlib itself writes for a stream at level with the
// default window and strategy and no dictionary.
void putHeader(int level, unsigned char* out) {
  unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8 | levelFlags << 6;
  header += 31 - header % 31;
  out[0] = static_cast<unsigned char>(header >> 8);
  out[1] = static_cast<unsigned char>(header);
}

void putBigEndian(uLong value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// One worker's raw deflater (no header or trailer of its own), reset for
// every block so that none looks back into the block before.
class BlockDeflater {
 public:
  explicit BlockDeflater(int level) {
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~BlockDeflater() {
    if (ready_) deflateEnd(&stream_);
  }
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Deflates the block into slot (blockBound(length) bytes); the last
  // block of a stream is finished, the others end with a sync flush.
  // Returns the deflated length, or kFailed.
  std::size_t deflateBlock(const unsigned char* block, std::size_t length, bool last,
                           unsigned char* slot) {
    std::size_t room = blockBound(length);
    if (!ready_ || deflateReset(&stream_) != Z_OK) return kFailed;
    stream_.next_in = const_cast<unsigned char*>(block);
    stream_.avail_in = static_cast<uInt>(length);
    stream_.next_out = slot;
    stream_.avail_out = static_cast<uInt>(room);
    int status = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush that filled the slot may not be complete.
    bool done = last ? status == Z_STREAM_END
                     : status == Z_OK && stream_.avail_in == 0 && stream_.avail_out > 0;
    return done ? room - stream_.avail_out : kFailed;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::size_t deflatedBound(std::size_t size) {
  std::size_t full = size / kDeflateBlockSize;
  std::size_t rest = size % kDeflateBlockSize;
  std::size_t bound = kHeaderSize + kTrailerSize + full * blockBound(kDeflateBlockSize);
  return rest > 0 || full == 0 ? bound + blockBound(rest) : bound;
}

DeflateStream::DeflateStream(int level) : level_(level) {}

DeflateStream::~DeflateStream() = default;

bool DeflateStream::begin(std::size_t total) {
  out_ = DeflatedBytes();
  total_ = total;
  taken_ = 0;
  carried_ = 0;
  handed_ = 0;
  adler_ = 1;
  if (!carry_) carry_.reset(new (std::nothrow) unsigned char[kDeflateBlockSize]);
  out_.bytes.reset(static_cast<unsigned char*>(std::malloc(kHeaderSize)));
  failed_ = !carry_ || !out_.bytes || level_ < 1 || level_ > 9;
  if (failed_) return false;
  putHeader(level_, out_.bytes.get());
  out_.size = kHeaderSize;
  return true;
}

bool DeflateStream::add(const void* data, std::size_t size) {
  return feed(static_cast<const unsigned char*>(data), size, false);
}

bool DeflateStream::addZeros(std::size_t size) {
  if (!zeros_) zeros_.reset(new (std::nothrow) unsigned char[kDeflateBlockSize]());
  if (!zeros_) failed_ = true;
  while (!failed_ && size > 0) {
    std::size_t piece = std::min(size, kPaddingBatch * kDeflateBlockSize);
    feed(zeros_.get(), piece, true);
    size -= piece;
  }
  return !failed_;
}

bool DeflateStream::finish(DeflatedBytes* out) {
  *out = DeflatedBytes();
  // An empty stream is one empty block, finished.
  if (!failed_ && total_ == 0 && handed_ + out_.size == kHeaderSize) {
    try {
      blocks_.assign(1, Block{carry_.get(), 0});
      deflateBatch(true);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
  }
  if (failed_ || taken_ != total_ || carried_ != 0) return false;
  auto* shrunk =
      static_cast<unsigned char*>(std::realloc(out_.bytes.get(), out_.size + kTrailerSize));
  if (shrunk == nullptr) return false;
  out_.bytes.release();
  out_.bytes.reset(shrunk);
  putBigEndian(adler_, out_.bytes.get() + out_.size);
  out_.size += kTrailerSize;
  *out = std::move(out_);
  out_ = DeflatedBytes();
  failed_ = true;  // until the next begin
  return true;
}

bool DeflateStream::handOn(DeflatedBytes* out) {
  *out = DeflatedBytes();
  if (failed_ || out_.size == 0) return !failed_;
  handed_ += out_.size;
  *out = std::move(out_);
  out_ = DeflatedBytes();
  return true;
}

// Cuts size more bytes of input (at data, or zero bytes from a block of
// zeros that does not advance) into blocks: the carried part of a block
// completed first, then whole blocks in place; what is left of a block is
// carried to the next call unless the stream ends with it.
bool DeflateStream::feed(const unsigned char* data, std::size_t size, bool zeros) {
  if (failed_ || size > total_ - taken_) return !(failed_ = true);
  if (size == 0) return true;
  const std::size_t end = taken_ + size;
  const bool ends = end == total_;
  blocks_.clear();
  std::size_t used = 0;
  try {
    if (carried_ > 0) {
      used = std::min(size, kDeflateBlockSize - carried_);
      std::memcpy(carry_.get() + carried_, data, used);
      carried_ += used;
      if (carried_ == kDeflateBlockSize || ends) blocks_.push_back(Block{carry_.get(), carried_});
    }
    for (std::size_t rest = size - used; rest >= kDeflateBlockSize || (rest > 0 && ends);
         rest = size - used) {
      std::size_t length = std::min(rest, kDeflateBlockSize);
      blocks_.push_back(Block{zeros ? data : data + used, length});
      used += length;
    }
  } catch (const std::bad_alloc&) {
    return !(failed_ = true);
  }
  const bool carryTaken = !blocks_.empty() && blocks_[0].bytes == carry_.get();
  if (!blocks_.empty()) deflateBatch(ends);
  if (carryTaken) carried_ = 0;
  if (used < size) {
    std::memcpy(carry_.get() + carried_, zeros ? data : data + used, size - used);
    carried_ += size - used;
  }
  taken_ = end;
  return !failed_;
}

// Deflates the blocks on the worker threads into slots behind what the
// stream holds, then moves the pieces down to join it and takes their
// Adler-32 into the stream's. With ends, the last block finishes the stream.
void DeflateStream::deflateBatch(bool ends) {
  const std::size_t count = blocks_.size();
  const std::size_t slotSize = blockBound(kDeflateBlockSize);
  const std::size_t end = out_.size;
  auto* grown = static_cast<unsigned char*>(std::realloc(out_.bytes.get(), end + count * slotSize));
  if (grown != nullptr) {
    out_.bytes.release();
    out_.bytes.reset(grown);
  }
  try {
    pieces_.resize(count);
  } catch (const std::bad_alloc&) {
    grown = nullptr;
  }
  if (grown == nullptr) {
    failed_ = true;
    return;
  }
  unsigned char* slots = grown + end;
  const long blocks = static_cast<long>(count);
  const int threads = static_cast<int>(std::min<std::size_t>(count, workerThreads()));
#pragma omp parallel num_threads(threads)
  {
    BlockDeflater deflater(level_);
#pragma omp for schedule(dynamic)
    for (long i = 0; i < blocks; ++i) {
      const Block& block = blocks_[i];
      bool last = ends && i + 1 == blocks;
      pieces_[i].length =
          deflater.deflateBlock(block.bytes, block.length, last, slots + i * slotSize);
      pieces_[i].adler = adler32(1, block.bytes, static_cast<uInt>(block.length));
    }
  }
  std::size_t joined = end;
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces_[i].length == kFailed) {
      failed_ = true;
      return;
    }
    std::memmove(grown + joined, slots + i * slotSize, pieces_[i].length);
    joined += pieces_[i].length;
    adler_ = adler32_combine(adler_, pieces_[i].adler, static_cast<z_off_t>(blocks_[i].length));
  }
  out_.size = joined;
}

bool deflateParallel(const unsigned char* data, std::size_t size, std::size_t padding,
                     int level, DeflatedBytes* out) {
  DeflateStream stream(level);
  *out = DeflatedBytes();
  return stream.begin(size + padding) && stream.add(data, size) && stream.addZeros(padding) &&
         stream.finish(out);
}

}  // namespace qv::codec
