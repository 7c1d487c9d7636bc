// The codec: bytes in, bytes out, on the library's worker threads.
//
// Nothing here calls HDF5 (which is not thread-safe here): the caller reads
// or writes stored chunks on its own thread and hands the bytes over. Every
// function is safe to call from several threads at once on separate
// buffers, and no result depends on the number of threads.
#ifndef QV_CODEC_CODEC_H
#define QV_CODEC_CODEC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv::codec {

// The number of worker threads a parallel loop uses: OMP_NUM_THREADS where
// it is set (or the count given to omp_set_num_threads), otherwise the
// processors this process may run on now (processorsAllowed: its affinity
// mask within its control group's CPU quota). At least 1.
int workerThreads();

// The worker threads for a loop that produces bytes of output: one for each
// MiB, at least one (a read of less than 2 MiB starts no worker), at most
// workerThreads(). A thread started costs more than a small share of the
// work saves, most of all on a busy machine.
int workerThreadsFor(std::size_t bytes);

// Decoding stored chunks.

// Inflates one zlib stream (RFC 1950, as HDF5's deflate filter writes it)
// from in[0, inBytes) into out, which holds exactly outBytes. Returns true
// only when the stream is whole, its checksum holds and it inflates to
// exactly outBytes; bytes after the stream's end are ignored. Never reads or
// writes outside the two ranges, whatever the input holds.
bool inflateExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);

// The same, with the same result, on the worker threads where the stream
// is made of independent segments: blocks ended by a full flush, so that
// each segment inflates with no dictionary. They are inflated at once,
// straight into place, and taken only when every one checks out (it
// inflates on its own, is shown to end at a block boundary of the whole
// stream where the next begins, every one but the last gives the size of
// the first, the last ends the stream, the sizes add
// up to outBytes, and the stream's Adler-32 holds); any other stream, and
// one of less than kParallelInflateMinimum output bytes, is inflated on the
// calling thread. Called inside a parallel region it runs as tasks of that
// team, so chunks decoded at once do not ask for more threads than there
// are.
constexpr std::size_t kParallelInflateMinimum = std::size_t{4} << 20;
bool inflateParallelExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);

// Whether in[0, 2) is a zlib header inflate takes: deflate, a window of at
// most 32 KiB, no preset dictionary.
bool zlibHeaderTaken(const unsigned char* in, std::size_t inBytes);

// Whether the deflate block whose header starts at bit 0 of in[0] has a
// header zlib's inflate takes: not of the reserved type, and when its codes
// are its own, no more than 286 literal/length codes and 30 distance codes
// (the inflaters here would take up to 288 and 32). True when in holds too
// little to tell: the inflate then fails on its own.
bool blockHeaderTaken(const unsigned char* in, std::size_t inBytes);

// One step of inflating the segments of a stream piece by piece, for a
// reader that holds only part of the stream (and of its output) at a time.
// The segments are raw deflate, from just after the zlib header to just
// before the Adler-32 trailer.
enum class SegmentStep {
  Progress,   // segments were inflated (run says how much)
  NeedInput,  // no whole segment lies in the input given
  NeedRoom,   // the next segment does not fit in the room given
  Refused,    // the next segment does not check out: inflate the stream on one thread
};
struct SegmentRun {
  std::size_t segmentBytes = 0;  // every segment's output but the last; 0 until the first is seen
  std::size_t consumed = 0;      // input bytes of the segments taken
  std::size_t produced = 0;      // output bytes they gave
  std::uint32_t adler = 1;       // the Adler-32 of those bytes
  bool ended = false;            // the last of them ended the stream
};
// Inflates, on the worker threads, the whole segments that follow one
// another from in[0] (the start of a segment) within in[0, inBytes), into
// out (room bytes), where remaining bytes of output are still to come from
// the stream; streamEnd tells whether in reaches the end of the stream,
// so that its last segment may be taken. Never reads or writes outside the
// ranges given. run->segmentBytes is learnt from the first call's first
// segment and must be passed on to the next calls.
SegmentStep inflateSegments(const unsigned char* in, std::size_t inBytes, bool streamEnd,
                            unsigned char* out, std::size_t room, std::size_t remaining,
                            SegmentRun* run);

// Undoes HDF5's shuffle filter on bytes of elements of elementSize bytes:
// in holds every element's first byte, then every second byte, and so on;
// out gets the elements. Trailing bytes that make no whole element are
// copied as they are. in and out must not overlap.
void unshuffle(const void* in, void* out, std::size_t bytes, std::size_t elementSize);
// HDF5's shuffle filter itself, the inverse of unshuffle: out gets every
// element's first byte, then every second byte, and so on.
void shuffle(const void* in, void* out, std::size_t bytes, std::size_t elementSize);

// Checks the Fletcher-32 sum that HDF5's fletcher32 filter appends to a
// chunk: data holds bytes - 4 bytes of values followed by the 4-byte sum,
// little-endian. True when the sum matches as HDF5 checks it, which also
// takes the byte-swapped sum that releases before 1.6.3 wrote.
bool fletcher32Holds(const void* data, std::size_t bytes);

// Decoders of the other filters' stored chunks. Each reads only in[0,
// inBytes) and writes only out[0, outBytes), whatever the input holds, and
// returns true only when the input decodes to exactly outBytes bytes.

// One LZ4 block (no frame).
bool lz4BlockExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);
// A chunk of HDF5's LZ4 filter (32004): an 8-byte big-endian total size, a
// 4-byte big-endian block size, then per block a 4-byte big-endian stored
// size and the block, stored raw when that size is the block's own.
bool lz4FilterExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);
// One or more Zstandard frames (filter 32015).
bool zstdExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);
// One Blosc buffer (filter 32001), whatever codec and shuffle it names.
bool bloscExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);
// One bzip2 stream (filter 307).
bool bzip2Exact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);
// LZF's compressed bytes (filter 32000).
bool lzfExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);

// The szip filter's parameters, as HDF5 records them (its client data
// 0 to 3: options, pixels per block, bits per pixel, pixels per scanline).
struct SzipParameters {
  int optionsMask = 0;
  int bitsPerPixel = 0;
  int pixelsPerBlock = 0;
  int pixelsPerScanline = 0;
};
// Whether the szip decoder takes the parameters: a block of 8, 16, 32 or
// 64 pixels (libaec misdecodes others out of bounds), a pixel of 1 to 32
// or 64 bits, at least one pixel to a scanline.
bool szipParametersTaken(const SzipParameters& parameters);
// A chunk of HDF5's szip filter (4): a 4-byte little-endian decoded size,
// then the szip stream. False for parameters szipParametersTaken refuses.
bool szipExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes,
               const SzipParameters& parameters);

// The bitshuffle filter's parameters (its client data 2 to 4).
struct BitshuffleParameters {
  static constexpr int kNone = 0;
  static constexpr int kLz4 = 2;
  static constexpr int kZstd = 3;
  std::size_t elementSize = 0;
  std::size_t blockElements = 0;  // 0: bitshuffle's default; used only without compression
  int compression = kNone;
};
// A chunk of the bitshuffle filter (32008), alone or with LZ4 or Zstandard
// inside.
bool bitshuffleExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes,
                     const BitshuffleParameters& parameters);
// Undoes the bit transposition of one block of elements (a multiple of 8)
// of elementSize bytes: in holds elements * elementSize bytes of bit rows,
// out gets the elements; scratch, as large, is used on the way. None of the
// three may overlap.
void bitunshuffleBlock(const void* in, void* out, void* scratch, std::size_t elements,
                       std::size_t elementSize);

// ---- Parallel deflate ------------------------------------------------------

// The stretch of input each worker deflates on its own (the last may be
// shorter). Fixed, so that the stream does not depend on the thread count.
constexpr std::size_t kDeflateBlockSize = std::size_t{1} << 20;

// One zlib stream (RFC 1950) made by deflate on the worker threads, in a
// buffer from malloc.
struct FreeBytes {
  void operator()(unsigned char* bytes) const noexcept;
};
struct DeflatedBytes {
  std::unique_ptr<unsigned char, FreeBytes> bytes;
  std::size_t size = 0;
};

// The most bytes deflateParallel can give for size bytes of input at any
// level.
std::size_t deflatedBound(std::size_t size);

// The stream deflateParallel makes, built from its input as it comes: the
// whole blocks of each piece are deflated on the worker threads at once, a
// block's start that the piece leaves unfinished is carried to the next,
// and the deflated stream grows in one buffer. Whatever the pieces, the
// bytes are those deflateParallel gives for the same input. Holds one
// block of carried input besides the stream and, during add, the deflated
// room of the piece's blocks.
class DeflateStream {
 public:
  explicit DeflateStream(int level);  // level 1 to 9
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Starts a stream of total bytes of input, dropping any stream begun
  // before. False when memory runs out.
  bool begin(std::size_t total);
  // The next size bytes of input, then size zero bytes. False (and every
  // later call false) when they pass the total, memory runs out or zlib
  // fails.
  bool add(const void* data, std::size_t size);
  bool addZeros(std::size_t size);
  // Hands the stream to out once all of the total was added; false (out
  // left empty) otherwise or after a failure. Then begin starts anew.
  bool finish(DeflatedBytes* out);
  // The bytes of the stream made so far and not yet handed on.
  std::size_t held() const { return out_.size; }
  // Hands those bytes over to out (empty when there are none), so that the
  // stream need not be held whole: the stream goes on in a buffer of its
  // own, and finish gives only the bytes made after. False after a
  // failure.
  bool handOn(DeflatedBytes* out);

 private:
  struct Block {
    const unsigned char* bytes;
    std::size_t length;
  };
  struct Piece {
    std::size_t length;
    unsigned long adler;
  };
  bool feed(const unsigned char* data, std::size_t size, bool zeros);
  void deflateBatch(bool ends);

  int level_;
  DeflatedBytes out_;
  std::size_t total_ = 0;
  std::size_t taken_ = 0;
  std::size_t carried_ = 0;
  std::size_t handed_ = 0;  // bytes of the stream handed on
  unsigned long adler_ = 1;
  bool failed_ = true;
  std::unique_ptr<unsigned char[]> carry_;
  std::unique_ptr<unsigned char[]> zeros_;
  std::vector<Block> blocks_;
  std::vector<Piece> pieces_;
};

// Compresses the size bytes at data, followed by padding zero bytes, into
// one zlib stream at level (1 to 9): blocks of kDeflateBlockSize, each
// deflated by a fresh deflater with no dictionary (nothing in it refers to
// the block before) and ended by a sync flush (the empty stored block
// 00 00 FF FF; the last block finished instead), joined behind one header,
// with the Adler-32 of the whole input. Any zlib inflater decodes it; a
// reader that knows where the blocks start can inflate each on its own.
// False when memory runs out or zlib fails; out is then left empty.
bool deflateParallel(const unsigned char* data, std::size_t size, std::size_t padding,
                     int level, DeflatedBytes* out);

}  // namespace qv::codec

#endif
