// Parallel deflate: the input cut into blocks of a fixed size, each deflated
// on a worker thread with the 32 KiB before it as its dictionary, the pieces
// joined into one zlib stream, the way parallel gzip tools make theirs.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codec/codec.h"

namespace qv::codec {

void FreeBytes::operator()(unsigned char* bytes) const noexcept { std::free(bytes); }

namespace {

constexpr std::size_t kWindow = 32 * 1024;  // the most deflate looks back
constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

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

// The input as the blocks see it: the data, then zero bytes up to total.
struct PaddedInput {
  const unsigned char* data;
  std::size_t size;
  std::size_t total;

  // Bytes [from, to) of the input: in place when they lie in the data,
  // otherwise copied into scratch (at least kWindow + kDeflateBlockSize).
  const unsigned char* range(std::size_t from, std::size_t to, unsigned char* scratch) const {
    if (to <= size) return data + from;
    std::size_t inData = from < size ? size - from : 0;
    if (inData > 0) std::memcpy(scratch, data + from, inData);
    std::memset(scratch + inData, 0, to - from - inData);
    return scratch;
  }
};

struct Piece {
  std::size_t length = kFailed;  // deflated bytes, or kFailed
  uLong adler = 1;
};

// One worker's deflate stream, raw (no header or trailer of its own).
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

  // Deflates block number index of input into its slot of out.
  Piece deflateBlock(const PaddedInput& input, std::size_t index, std::size_t blocks,
                     unsigned char* slot) {
    Piece piece;
    std::size_t start = index * kDeflateBlockSize;
    std::size_t end = std::min(input.total, start + kDeflateBlockSize);
    std::size_t from = start > kWindow ? start - kWindow : 0;
    if (!ready_ || (end > input.size && !scratch_ && !makeScratch())) return piece;
    const unsigned char* bytes = input.range(from, end, scratch_.get());
    std::size_t dictionary = start - from;
    const unsigned char* block = bytes + dictionary;
    bool last = index + 1 == blocks;
    std::size_t room = blockBound(end - start);
    if (deflateReset(&stream_) != Z_OK ||
        (dictionary > 0 &&
         deflateSetDictionary(&stream_, bytes, static_cast<uInt>(dictionary)) != Z_OK)) {
      return piece;
    }
    stream_.next_in = const_cast<unsigned char*>(block);
    stream_.avail_in = static_cast<uInt>(end - start);
    stream_.next_out = slot;
    stream_.avail_out = static_cast<uInt>(room);
    int status = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush that filled the slot may not be complete.
    bool done = last ? status == Z_STREAM_END
                     : status == Z_OK && stream_.avail_in == 0 && stream_.avail_out > 0;
    if (!done) return piece;
    piece.length = room - stream_.avail_out;
    piece.adler = adler32(1, block, static_cast<uInt>(end - start));
    return piece;
  }

 private:
  bool makeScratch() {
    scratch_.reset(new (std::nothrow) unsigned char[kWindow + kDeflateBlockSize]);
    return scratch_ != nullptr;
  }

  z_stream stream_{};
  bool ready_ = false;
  std::unique_ptr<unsigned char[]> scratch_;
};

std::size_t blockCount(std::size_t total) {
  return total == 0 ? 1 : (total + kDeflateBlockSize - 1) / kDeflateBlockSize;
}

}  // namespace

std::size_t deflatedBound(std::size_t size) {
  std::size_t full = size / kDeflateBlockSize;
  std::size_t rest = size % kDeflateBlockSize;
  std::size_t bound = kHeaderSize + kTrailerSize + full * blockBound(kDeflateBlockSize);
  return rest > 0 || full == 0 ? bound + blockBound(rest) : bound;
}

bool deflateParallel(const unsigned char* data, std::size_t size, std::size_t padding,
                     int level, DeflatedBytes* out) {
  *out = DeflatedBytes();
  const PaddedInput input{data, size, size + padding};
  const std::size_t blocks = blockCount(input.total);
  // Every block deflates into a slot of its own bound, behind the header;
  // the pieces then move down to join.
  const std::size_t slotSize = blockBound(kDeflateBlockSize);
  DeflatedBytes joined;
  joined.bytes.reset(static_cast<unsigned char*>(std::malloc(deflatedBound(input.total))));
  std::vector<Piece> pieces;
  if (!joined.bytes) return false;
  try {
    pieces.resize(blocks);
  } catch (const std::bad_alloc&) {
    return false;
  }
  unsigned char* slots = joined.bytes.get() + kHeaderSize;
  const long count = static_cast<long>(blocks);
  const int threads = static_cast<int>(std::min<std::size_t>(blocks, workerThreads()));
#pragma omp parallel num_threads(threads)
  {
    BlockDeflater deflater(level);
#pragma omp for schedule(dynamic)
    for (long i = 0; i < count; ++i) {
      std::size_t index = static_cast<std::size_t>(i);
      pieces[index] = deflater.deflateBlock(input, index, blocks, slots + index * slotSize);
    }
  }
  putHeader(level, joined.bytes.get());
  std::size_t end = kHeaderSize;
  uLong adler = 1;
  for (std::size_t i = 0; i < blocks; ++i) {
    const Piece& piece = pieces[i];
    if (piece.length == kFailed) return false;
    std::memmove(joined.bytes.get() + end, slots + i * slotSize, piece.length);
    end += piece.length;
    std::size_t blockLength = std::min(kDeflateBlockSize, input.total - i * kDeflateBlockSize);
    adler = i == 0 ? piece.adler
                   : adler32_combine(adler, piece.adler, static_cast<z_off_t>(blockLength));
  }
  putBigEndian(adler, joined.bytes.get() + end);
  joined.size = end + kTrailerSize;
  // Gives back the slots' unused room; the joined stream stays where it is.
  if (auto* shrunk = static_cast<unsigned char*>(std::realloc(joined.bytes.get(), joined.size))) {
    joined.bytes.release();
    joined.bytes.reset(shrunk);
  }
  *out = std::move(joined);
  return true;
}

}  // namespace qv::codec
