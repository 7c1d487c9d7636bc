// The codec: bytes in, bytes out, on the library's worker threads.
//
// Nothing here calls HDF5 (which is not thread-safe here): the caller reads
// or writes stored chunks on its own thread and hands the bytes over. Every
// function is safe to call from several threads at once on separate
// buffers, and no result depends on the number of threads.
#ifndef QV_CODEC_CODEC_H
#define QV_CODEC_CODEC_H

#include <cstddef>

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

}  // namespace qv::codec

#endif
