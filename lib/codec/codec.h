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
