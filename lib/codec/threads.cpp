// How many threads the codec's parallel loops use.
#include <omp.h>

#include "codec/codec.h"

namespace qv::codec {

// OpenMP's own reading of OMP_NUM_THREADS, and without it of the CPUs in
// this process's affinity mask, is the convention callers expect.
int workerThreads() {
  int threads = omp_get_max_threads();
  return threads > 0 ? threads : 1;
}

int workerThreadsFor(std::size_t bytes) {
  constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
  const std::size_t most = bytes / kBytesPerThread > 2 ? bytes / kBytesPerThread : 2;
  const int threads = workerThreads();
  return most < static_cast<std::size_t>(threads) ? static_cast<int>(most) : threads;
}

}  // namespace qv::codec
