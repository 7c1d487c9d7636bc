// The bitshuffle filter's chunk. Without compression it is the elements
// bit-transposed in blocks: every whole block, then the rest rounded down
// to a multiple of 8 elements as one more block, then the last (fewer than
// 8) elements as they are. With LZ4 or Zstandard it is an 8-byte big-endian
// total size and a 4-byte big-endian block size in bytes, then each of
// those blocks as a 4-byte big-endian compressed size and the compressed
// block, then the last elements as they are.
#include <cstring>
#include <memory>
#include <new>

#include "codec/byte_order.h"
#include "codec/codec.h"

namespace qv::codec {

namespace {

constexpr std::size_t kBlockMultiple = 8;

// bitshuffle's own choice when the block size is left at 0: about 8 KiB of
// elements, a multiple of 8 of them, at least 128.
std::size_t defaultBlockElements(std::size_t elementSize) {
  std::size_t elements = 8192 / elementSize / kBlockMultiple * kBlockMultiple;
  return elements > 128 ? elements : 128;
}

// Decodes the blocks of a chunk of `elements` elements with blocks of
// blockElements, each handed to decodeBlock(block index, elements in it,
// where its bit rows go) and then transposed into out; the last elements
// come from tail. False when a block fails or memory runs out.
template <typename DecodeBlock>
bool eachBlock(std::size_t elements, std::size_t elementSize, std::size_t blockElements,
               unsigned char* out, DecodeBlock decodeBlock) {
  const std::size_t blockBytes = blockElements * elementSize;
  std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[blockBytes]);
  std::unique_ptr<unsigned char[]> planes(new (std::nothrow) unsigned char[blockBytes]);
  if (!rows || !planes) return false;
  const std::size_t whole = elements / blockElements;
  std::size_t last = elements % blockElements;
  last -= last % kBlockMultiple;
  std::size_t done = 0;
  for (std::size_t b = 0; b <= whole; ++b) {
    const std::size_t count = b < whole ? blockElements : last;
    if (count == 0) break;
    if (!decodeBlock(rows.get(), count * elementSize)) return false;
    bitunshuffleBlock(rows.get(), out + done * elementSize, planes.get(), count, elementSize);
    done += count;
  }
  return true;
}

// The uncompressed layout: the whole blocks and the rest as stored.
bool plainBlocks(const unsigned char* from, std::size_t inBytes, unsigned char* to,
                 std::size_t outBytes, std::size_t elementSize, std::size_t blockElements) {
  if (inBytes != outBytes) return false;
  const std::size_t elements = outBytes / elementSize;
  const std::size_t tail = elements % kBlockMultiple * elementSize;
  if (blockElements == 0) blockElements = defaultBlockElements(elementSize);
  if (blockElements % kBlockMultiple != 0) return false;
  if (blockElements > elements) blockElements = elements - elements % kBlockMultiple;
  std::size_t at = 0;
  bool ok = blockElements == 0 ||
            eachBlock(elements, elementSize, blockElements, to,
                      [&](unsigned char* rows, std::size_t bytes) {
                        std::memcpy(rows, from + at, bytes);
                        at += bytes;
                        return true;
                      });
  if (ok && tail > 0) std::memcpy(to + outBytes - tail, from + outBytes - tail, tail);
  return ok;
}

}  // namespace

bool bitshuffleExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes,
                     const BitshuffleParameters& parameters) {
  const auto* from = static_cast<const unsigned char*>(in);
  auto* to = static_cast<unsigned char*>(out);
  const std::size_t elementSize = parameters.elementSize;
  if (elementSize == 0 || outBytes == 0 || outBytes % elementSize != 0) return false;
  const std::size_t elements = outBytes / elementSize;
  const std::size_t tail = elements % kBlockMultiple * elementSize;

  if (parameters.compression == BitshuffleParameters::kNone) {
    return plainBlocks(from, inBytes, to, outBytes, elementSize, parameters.blockElements);
  }

  if (parameters.compression != BitshuffleParameters::kLz4 &&
      parameters.compression != BitshuffleParameters::kZstd) {
    return false;
  }
  // Debian's bitshuffle 0.3.5 takes Zstandard for no compression, and
  // stores the chunk so, as its reader reads it: such a chunk, of the
  // chunk's own size and without the framing, is read as it does.
  const bool plainToo = parameters.compression == BitshuffleParameters::kZstd &&
                        inBytes == outBytes;
  if (inBytes < 12 || bigEndian64(from) != outBytes) {
    return plainToo &&
           plainBlocks(from, inBytes, to, outBytes, elementSize, parameters.blockElements);
  }
  const std::size_t blockBytes = bigEndian32(from + 8);
  if (blockBytes == 0 || blockBytes % elementSize != 0) return false;
  std::size_t blockElements = blockBytes / elementSize;
  if (blockElements % kBlockMultiple != 0) return false;
  // A block larger than the chunk only ever holds the chunk.
  if (blockElements > elements) blockElements = elements - elements % kBlockMultiple;
  std::size_t at = 12;
  auto decode = parameters.compression == BitshuffleParameters::kLz4 ? lz4BlockExact : zstdExact;
  bool ok = blockElements == 0 ||
            eachBlock(elements, elementSize, blockElements, to,
                      [&](unsigned char* rows, std::size_t bytes) {
                        if (inBytes - at < 4) return false;
                        const std::size_t stored = bigEndian32(from + at);
                        at += 4;
                        if (inBytes - at < stored) return false;
                        if (!decode(from + at, stored, rows, bytes)) return false;
                        at += stored;
                        return true;
                      });
  if (!ok || inBytes - at < tail) return false;
  std::memcpy(to + outBytes - tail, from + at, tail);
  return true;
}

}  // namespace qv::codec
