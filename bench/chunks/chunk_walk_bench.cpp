// Times the library's walk of one dataset's chunk index, alone.
//
//   chunk_walk_bench FILE DATASET [RUNS]
//
// Prints the number of stored chunks the walk gave and the median wall time
// of RUNS walks (5 by default), each on the file opened afresh, as
// "chunks N walk S s", then the same of HDF5's H5Dget_storage_size (the
// stored bytes a listing gives, which HDF5 sums in a walk of its own), as
// "stored B bytes S s".
#include <hdf5.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "access/handle.h"
#include "read/chunk_walk.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: chunk_walk_bench FILE DATASET [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<double> times;
  std::size_t count = 0;
  for (int run = 0; run < std::max(runs, 1); ++run) {
    qv::Handle file = qv::fileHandle(H5Fopen(argv[1], H5F_ACC_RDONLY, H5P_DEFAULT));
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(file.get(), argv[2], H5P_DEFAULT));
    if (!dataset) return 1;
    qv::WalkedChunks chunks;
    const auto start = std::chrono::steady_clock::now();
    if (!qv::walkStoredChunks(dataset.get(), nullptr, nullptr, &chunks)) {
      std::fprintf(stderr, "the index could not be walked\n");
      return 1;
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    count = chunks.list.size();
  }
  std::sort(times.begin(), times.end());
  std::printf("chunks %zu walk %.6f s\n", count, times[times.size() / 2]);
  times.clear();
  hsize_t stored = 0;
  for (int run = 0; run < std::max(runs, 1); ++run) {
    qv::Handle file = qv::fileHandle(H5Fopen(argv[1], H5F_ACC_RDONLY, H5P_DEFAULT));
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(file.get(), argv[2], H5P_DEFAULT));
    if (!dataset) return 1;
    const auto start = std::chrono::steady_clock::now();
    stored = H5Dget_storage_size(dataset.get());
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("stored %llu bytes %.6f s\n", static_cast<unsigned long long>(stored),
              times[times.size() / 2]);
  return 0;
}
