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

}  // namespace qv::codec
