// How many threads the codec's parallel loops use.
#include <omp.h>

#include <cstdlib>

#include "codec/codec.h"
#include "codec/processors.h"

namespace qv::codec {
namespace {

// OpenMP's thread count as the library loads, before any caller changes it.
const int kOpenMpDefault = omp_get_max_threads();

// Whether the caller chose the thread count: OMP_NUM_THREADS set, or a count
// of its own given to omp_set_num_threads since.
bool threadCountChosen(int openMpThreads) {
  const char* given = std::getenv("OMP_NUM_THREADS");
  return (given != nullptr && *given != '\0') || openMpThreads != kOpenMpDefault;
}

}  // namespace

// OMP_NUM_THREADS (or omp_set_num_threads) where the caller chose, otherwise
// the processors this process may use now: OpenMP counts the affinity mask
// only once, as it starts, and never the control group's CPU quota.
int workerThreads() {
  const int threads = omp_get_max_threads();
  if (threadCountChosen(threads)) return threads > 0 ? threads : 1;
  const int allowed = processorsAllowed();
  return threads > 0 && threads < allowed ? threads : allowed;
}

int workerThreadsFor(std::size_t bytes) {
  constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
  const std::size_t most = bytes / kBytesPerThread > 1 ? bytes / kBytesPerThread : 1;
  const int threads = workerThreads();
  return most < static_cast<std::size_t>(threads) ? static_cast<int>(most) : threads;
}

}  // namespace qv::codec
