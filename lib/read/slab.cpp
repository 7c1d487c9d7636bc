// Reading a slab of a dataset's values: the chunk reader takes the chunks
// that touch it where it can, plain reads of the file take a contiguous
// dataset stored as it is read, HDF5 reads a hyperslab otherwise.
#include <cstring>

#include "access/access.h"
#include "access/messages.h"
#include "access/stored_types.h"
#include "access/value_types.h"
#include "nodes/node_fields.h"
#include "read/chunk_stream.h"
#include "read/contiguous_read.h"
#include "read/foreign_sources.h"
#include "read/read.h"
#include "read/slab_source.h"
#include "read/stored_chunks.h"

namespace qv {

namespace {

// Reads the slab through HDF5: the hyperslab of the file's space into a
// memory space of the slab's own shape.
herr_t readHyperslab(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                     void* buffer) {
  // The selection is made on the source's own space, so it outlives this call. Each read therefore
  // has to select afresh, and two reads can't share one source at the same time.
  hid_t fileSpace = source.space.get();
  Handle memorySpace = spaceHandle(source.rank > 0 ? H5Screate_simple(source.rank, count, nullptr)
                                                   : H5Screate(H5S_SCALAR));
  if (!memorySpace) return -1;
  if (source.rank > 0) {
    // With no stride and no block given, both are 1, so count is the number of elements along each
    // dimension.
    if (H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0) {
      return -1;
    }
  } else if (H5Sselect_all(fileSpace) < 0) {
    return -1;
  }
  // HDF5 converts from the stored type to nativeType as it reads, so this way also serves datasets
  // whose stored form differs from the one in memory.
  return H5Dread(source.dataset.get(), source.nativeType.get(), memorySpace.get(), fileSpace,
                 H5P_DEFAULT, buffer);
}

}  // namespace

// Fills source step by step and stops at the first refusal. After false it may be partly filled,
// so it must not be read from.
bool openSlabSource(hid_t file, const char* name, SlabSource* source) {
  source->dataset = openDatasetForValues(file, name);
  if (!source->dataset) return false;
  hid_t dataset = source->dataset.get();
  if (!valuesComeFromOwnDirectory(file, name, dataset)) return false;
  Handle storedType = typeHandle(H5Dget_type(dataset));
  source->space = spaceHandle(H5Dget_space(dataset));
  if (!storedType || !source->space) return false;
  if (refusesValuesOf(name, storedType.get())) return false;
  source->nativeType = typeHandle(valueTypeOf(storedType.get()));
  if (!source->nativeType) return false;
  // Such a string is read as a pointer to memory allocated by HDF5, so elements times element size
  // would not cover its text.
  if (holdsVariableString(source->nativeType.get())) {
    verboseMessage("%s holds variable-length strings; a slab of it can't be read\n", name);
    return false;
  }
  source->elementSize = H5Tget_size(source->nativeType.get());
  int rank = H5Sget_simple_extent_ndims(source->space.get());
  // The rank is bounded before the extents are fetched, since dims has room for QV_MAX_SLAB_RANK
  // of them and HDF5 is not told that limit.
  if (rank < 0 || rank > QV_MAX_SLAB_RANK || source->elementSize == 0 ||
      H5Sget_simple_extent_dims(source->space.get(), source->dims, nullptr) != rank) {
    return false;
  }
  source->rank = rank;
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  // chunk[0] being nonzero is what later marks a dataset as chunked. If the chunk shape can't be
  // had in full it is zeroed again, and the dataset is read without the chunk readers.
  if (rank > 0 && dcpl && H5Pget_layout(dcpl.get()) == H5D_CHUNKED &&
      H5Pget_chunk(dcpl.get(), rank, source->chunk) != rank) {
    std::memset(source->chunk, 0, sizeof source->chunk);
  }
  return true;
}

bool slabFits(const SlabSource& source, const char* name, int rank, const hsize_t* start,
              const hsize_t* count, std::size_t* bytes) {
  if (source.rank != rank) {
    verboseMessage("%s has rank %d, the slab %d\n", name, source.rank, rank);
    return false;
  }
  for (int d = 0; d < rank; ++d) {
    // Subtracting avoids the overflow that start + count could have, and the test before it keeps
    // the difference from wrapping below zero. With an extent of 10 and a start of 8, a count of 2
    // passes and a count of 3 does not.
    if (count[d] == 0 || start[d] >= source.dims[d] || count[d] > source.dims[d] - start[d]) {
      verboseMessage("The slab lies outside the extents of %s\n", name);
      return false;
    }
  }
  return byteCount(source.elementSize, rank, count, bytes);
}

// Tries the ways of reading in turn. A reader that declines passes the slab on to the next, but
// one that finds the data bad ends the read.
bool readSourceSlab(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                    void* buffer, std::size_t bytes, std::size_t batchBytes) {
  if (source.rank > 0 && source.chunk[0] != 0) {
    const ChunkStream large = readLargeChunks(source, start, count, buffer, bytes, batchBytes);
    // Only NotStreamed falls through to the next reader; a failure partway is final.
    if (large != ChunkStream::NotStreamed) return large == ChunkStream::Streamed;
    switch (readStoredChunks(source.dataset.get(), source.nativeType.get(), buffer, bytes,
                             batchBytes, start, count)) {
      case ChunkRead::Read:
        return true;
      case ChunkRead::Damaged:
        // HDF5 would give what is not in the file.
        verboseMessage("Failed to read dataset\n");
        return false;
      // Nothing was proved wrong with the data, so the remaining ways may still read it.
      case ChunkRead::NotRead:
        break;
    }
  }
  // False here is not reported, as the HDF5 read below still gets its turn and fills the whole
  // buffer again.
  if (readContiguousSlab(source, start, count, buffer, bytes)) return true;
  // The gaps a native compound leaves between members hold no stale memory.
  std::memset(buffer, 0, bytes);
  if (readHyperslab(source, start, count, buffer) < 0) {
    verboseMessage("Failed to read dataset\n");
    return false;
  }
  return true;
}

}  // namespace qv

namespace {

// Two batches of stored chunks are held at once.
constexpr std::size_t kBatchesHeld = 2;

// Checks the arguments, opens the dataset for this one read and closes it on return. A rank of 0
// may come with null start and count, since neither is then looked at.
int readSlabInBatches(hid_t file, const char* datasetName, int rank, const hsize_t* start,
                      const hsize_t* count, void* buffer, size_t bytes, size_t batchBytes) {
  if (datasetName == nullptr || buffer == nullptr || rank < 0 || rank > QV_MAX_SLAB_RANK ||
      (rank > 0 && (start == nullptr || count == nullptr))) {
    return 0;
  }
  qv::SlabSource source;
  std::size_t slabBytes = 0;
  // The size given must be exactly the slab's: 2 by 3 elements of 8 bytes need 48. The readers
  // rely on this, and on slabFits having matched rank to the source's, when they index start and
  // count.
  if (!qv::openSlabSource(file, datasetName, &source) ||
      !qv::slabFits(source, datasetName, rank, start, count, &slabBytes) || slabBytes != bytes) {
    return 0;
  }
  return qv::readSourceSlab(source, start, count, buffer, bytes, batchBytes) ? 1 : 0;
}

}  // namespace

extern "C" int readDatasetSlab(hid_t file, const char* datasetName, int rank,
                               const hsize_t* start, const hsize_t* count, void* buffer,
                               size_t bytes) {
  return readSlabInBatches(file, datasetName, rank, start, count, buffer, bytes,
                           qv::kChunkBatchBytes);
}

extern "C" int readDatasetSlabWithin(hid_t file, const char* datasetName, int rank,
                                     const hsize_t* start, const hsize_t* count, void* buffer,
                                     size_t bytes, size_t budget) {
  // Zero asks for the default, a quarter of the streaming budget.
  if (budget == 0) budget = streamBudget() / 4;
  // The budget covers the stored chunks held while reading, not the caller's buffer. A budget of
  // 64 MiB gives batches of 32 MiB; a budget of 1 would halve to 0 and is raised to 1, and
  // readStoredChunks still takes at least one chunk per batch.
  const std::size_t batchBytes = budget / kBatchesHeld > 0 ? budget / kBatchesHeld : 1;
  return readSlabInBatches(file, datasetName, rank, start, count, buffer, bytes, batchBytes);
}

extern "C" int readSlabFromFile(const char* fileName, const char* datasetName, int rank,
                                const hsize_t* start, const hsize_t* count, void* buffer,
                                size_t bytes) {
  if (fileName == nullptr) return 0;
  qv::Handle file = qv::fileHandle(openDataFile(fileName, "r"));
  if (!file) {
    qv::verboseMessage("Could not open file '%s' when fetching data\n", fileName);
    return 0;
  }
  // The handle stays in scope until the read returns, so the file is open for as long as the
  // dataset is in use.
  return readDatasetSlab(file.get(), datasetName, rank, start, count, buffer, bytes);
}
