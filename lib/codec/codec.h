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

}  // namespace qv::codec

#endif
