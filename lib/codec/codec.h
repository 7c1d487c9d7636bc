// The codec: bytes in, bytes out, on the library's worker threads.
//
// Nothing here calls HDF5 (which is not thread-safe here): the caller reads
// or writes stored chunks on its own thread and hands the bytes over. Every
// function is safe to call from several threads at once on separate
// buffers, and no result depends on the number of threads.
#ifndef QV_CODEC_CODEC_H
#define QV_CODEC_CODEC_H

#include <cstddef>
#include <memory>

namespace qv::codec {

// The number of worker threads a parallel loop uses: OMP_NUM_THREADS where
// it is set, otherwise the CPUs this process may run on. At least 1.
int workerThreads();

// Decoding stored chunks.

// Inflates one zlib stream (RFC 1950, as HDF5's deflate filter writes it)
// from in[0, inBytes) into out, which holds exactly outBytes. Returns true
// only when the stream is whole, its checksum holds and it inflates to
// exactly outBytes; bytes after the stream's end are ignored. Never reads or
// writes outside the two ranges, whatever the input holds.
bool inflateExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);

// Undoes HDF5's shuffle filter on bytes of elements of elementSize bytes:
// in holds every element's first byte, then every second byte, and so on;
// out gets the elements. Trailing bytes that make no whole element are
// copied as they are. in and out must not overlap.
void unshuffle(const void* in, void* out, std::size_t bytes, std::size_t elementSize);

// Checks the Fletcher-32 sum that HDF5's fletcher32 filter appends to a
// chunk: data holds bytes - 4 bytes of values followed by the 4-byte sum,
// little-endian. True when the sum matches as HDF5 checks it, which also
// takes the byte-swapped sum that releases before 1.6.3 wrote.
bool fletcher32Holds(const void* data, std::size_t bytes);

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

// Compresses the size bytes at data, followed by padding zero bytes, into
// one zlib stream at level (1 to 9): blocks of kDeflateBlockSize, each
// deflated with the 32 KiB before it as its dictionary and ended by a sync
// flush (the last one finished), joined behind one header, with the
// Adler-32 of the whole input. Any zlib inflater decodes it. False when
// memory runs out or zlib fails; out is then left empty.
bool deflateParallel(const unsigned char* data, std::size_t size, std::size_t padding,
                     int level, DeflatedBytes* out);

}  // namespace qv::codec

#endif
