// Reading a slab of a contiguous dataset with plain reads of its file: the
// slab is a sequence of runs (rows, or blocks of whole rows and planes), each
// one unbroken range of the file; the buffer is cut into one range a worker
// thread, and each thread reads the parts of the runs that land in its range.
#include "read/contiguous_read.h"


#include <algorithm>
#include <atomic>
#include <limits>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/stored_types.h"
#include "codec/codec.h"

namespace qv {

namespace {

// Where the slab's bytes lie in the file.
struct Runs {
  int descriptor = -1;
  hsize_t first = 0;  // file offset of the dataset's first element
  int inner = 0;                       // the dimension each run goes along
  std::size_t runBytes = 0;            // bytes of one run
  hsize_t start[QV_MAX_SLAB_RANK] = {};     // the slab's first element
  hsize_t count[QV_MAX_SLAB_RANK] = {};
  hsize_t stride[QV_MAX_SLAB_RANK] = {};    // file bytes between neighbours along each dimension
};

// The slab's runs: the dimensions after inner are whole, so that a run
// covers count[inner] of them in one block of the file.
void setRuns(const SlabSource& source, const hsize_t* start, const hsize_t* count, Runs* runs) {
  const int rank = source.rank;
  hsize_t stride = source.elementSize;
  for (int d = rank - 1; d >= 0; --d) {
    runs->stride[d] = stride;
    stride *= source.dims[d];
    runs->start[d] = start[d];
    runs->count[d] = count[d];
  }
  int inner = rank - 1;
  while (inner > 0 && start[inner] == 0 && count[inner] == source.dims[inner]) --inner;
  runs->inner = inner;
  runs->runBytes = static_cast<std::size_t>(count[inner] * runs->stride[inner]);
}

// The file offset of the first byte of run number index (row-major over the
// slab's dimensions before inner).
hsize_t runOffset(const Runs& runs, std::size_t index) {
  hsize_t offset = runs.first + runs.start[runs.inner] * runs.stride[runs.inner];
  for (int d = runs.inner - 1; d >= 0; --d) {
    const hsize_t along = index % runs.count[d];
    index /= static_cast<std::size_t>(runs.count[d]);
    offset += (runs.start[d] + along) * runs.stride[d];
  }
  return offset;
}

// Reads the bytes [from, to) of the slab's buffer out.
bool readRange(const Runs& runs, unsigned char* out, std::size_t from, std::size_t to) {
  while (from < to) {
    const std::size_t run = from / runs.runBytes;
    const std::size_t within = from % runs.runBytes;
    const std::size_t size = std::min(runs.runBytes - within, to - from);
    if (!readFileBytes(runs.descriptor, runOffset(runs, run) + within, out + from, size)) {
      return false;
    }
    from += size;
  }
  return true;
}

// Whether the dataset's values can be read as one block of its file, and
// where it starts (the descriptor and offset in runs).
bool findBlock(const SlabSource& source, Runs* runs) {
  QuietProbe quiet;
  hid_t dataset = source.dataset.get();
  Handle storedType = typeHandle(H5Dget_type(dataset));
  if (!storedType || !storedAsIs(storedType.get(), source.nativeType.get())) return false;
  hsize_t total = source.elementSize;
  for (int d = 0; d < source.rank; ++d) {
    if (__builtin_mul_overflow(total, source.dims[d], &total)) return false;
  }
  // Unwritten, external or not all of it stored: HDF5's read fills or
  // finds the values.
  hsize_t offset = 0;
  if (!contiguousOffsetOf(dataset, &offset) || H5Dget_storage_size(dataset) != total) return false;
  FileReadPlace place;
  if (!fileReadPlaceOf(dataset, &place) || !withinAllocation(place, offset, total) ||
      !contiguousReadsAt(dataset, source.nativeType.get(), place, offset)) {
    return false;
  }
  const hsize_t limit = static_cast<hsize_t>(std::numeric_limits<off_t>::max());
  if (offset > limit || total > limit - offset) return false;
  runs->descriptor = place.descriptor;
  runs->first = offset;
  return true;
}

}  // namespace

bool readContiguousSlab(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                        void* buffer, std::size_t bytes) {
  if (source.rank < 1 || source.chunk[0] != 0 || bytes == 0) return false;
  Runs runs;
  if (!findBlock(source, &runs)) return false;
  setRuns(source, start, count, &runs);
  if (runs.runBytes == 0 || bytes % runs.runBytes != 0) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  const int threads = codec::workerThreadsFor(bytes);
  if (threads == 1) return readRange(runs, out, 0, bytes);
  const std::size_t share = bytes / static_cast<std::size_t>(threads) + 1;
  std::atomic<bool> failed{false};
#pragma omp parallel for num_threads(threads) schedule(static, 1)
  for (int t = 0; t < threads; ++t) {
    const std::size_t from = std::min(bytes, static_cast<std::size_t>(t) * share);
    const std::size_t to = std::min(bytes, from + share);
    if (!readRange(runs, out, from, to)) failed = true;
  }
  return !failed.load();
}

}  // namespace qv
