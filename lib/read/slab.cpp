// Reading a slab of a dataset's values: the chunk reader takes the chunks
// that touch it where it can, HDF5 reads a hyperslab otherwise.
#include <cstring>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "access/stored_types.h"
#include "nodes/node_fields.h"
#include "read/foreign_sources.h"
#include "read/read.h"
#include "read/stored_chunks.h"

namespace {

// Whether the slab lies inside the extents of space, of its rank, with no
// count zero; sets *bytes to its size in elements of elementSize.
bool slabInside(const char* name, hid_t space, int rank, const hsize_t* start,
                const hsize_t* count, std::size_t elementSize, std::size_t* bytes) {
  hsize_t dims[H5S_MAX_RANK];
  int spaceRank = H5Sget_simple_extent_ndims(space);
  if (spaceRank < 0 || spaceRank > QV_MAX_RANK ||
      H5Sget_simple_extent_dims(space, dims, nullptr) != spaceRank) {
    return false;
  }
  if (spaceRank != rank) {
    qv::verboseMessage("%s has rank %d, the slab %d\n", name, spaceRank, rank);
    return false;
  }
  for (int d = 0; d < rank; ++d) {
    if (count[d] == 0 || start[d] >= dims[d] || count[d] > dims[d] - start[d]) {
      qv::verboseMessage("The slab lies outside the extents of %s\n", name);
      return false;
    }
  }
  return qv::byteCount(elementSize, rank, count, bytes);
}

// Reads the slab through HDF5: the hyperslab of the file's space into a
// memory space of the slab's own shape.
herr_t readHyperslab(hid_t dataset, hid_t fileSpace, hid_t memoryType, int rank,
                     const hsize_t* start, const hsize_t* count, void* buffer) {
  qv::Handle memorySpace = qv::spaceHandle(rank > 0 ? H5Screate_simple(rank, count, nullptr)
                                                    : H5Screate(H5S_SCALAR));
  if (!memorySpace) return -1;
  if (rank > 0) {
    if (H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0) {
      return -1;
    }
  } else if (H5Sselect_all(fileSpace) < 0) {
    return -1;
  }
  return H5Dread(dataset, memoryType, memorySpace.get(), fileSpace, H5P_DEFAULT, buffer);
}

}  // namespace

extern "C" int readDatasetSlab(hid_t file, const char* datasetName, int rank,
                               const hsize_t* start, const hsize_t* count, void* buffer,
                               size_t bytes) {
  if (datasetName == nullptr || buffer == nullptr || rank < 0 || rank > QV_MAX_RANK ||
      (rank > 0 && (start == nullptr || count == nullptr))) {
    return 0;
  }
  qv::Handle dataset = qv::openDatasetForValues(file, datasetName);
  if (!dataset) return 0;
  if (!qv::valuesComeFromOwnDirectory(file, datasetName, dataset.get())) return 0;
  qv::Handle storedType = qv::typeHandle(H5Dget_type(dataset.get()));
  qv::Handle space = qv::spaceHandle(H5Dget_space(dataset.get()));
  if (!storedType || !space) return 0;
  qv::Handle nativeType = qv::typeHandle(makeNativeType(storedType.get()));
  if (!nativeType) return 0;
  if ((H5Tget_class(nativeType.get()) == H5T_STRING && H5Tis_variable_str(nativeType.get()) > 0) ||
      qv::holdsVariableString(nativeType.get())) {
    qv::verboseMessage("%s holds variable-length strings; a slab of it can't be read\n",
                       datasetName);
    return 0;
  }
  std::size_t slabBytes = 0;
  if (!slabInside(datasetName, space.get(), rank, start, count, H5Tget_size(nativeType.get()),
                  &slabBytes) ||
      slabBytes != bytes) {
    return 0;
  }
  if (rank > 0 && qv::readStoredChunks(dataset.get(), nativeType.get(), buffer, bytes,
                                       qv::kChunkBatchBytes, start, count)) {
    return 1;
  }
  // The gaps a native compound leaves between members hold no stale memory.
  std::memset(buffer, 0, bytes);
  if (readHyperslab(dataset.get(), space.get(), nativeType.get(), rank, start, count, buffer) <
      0) {
    qv::verboseMessage("Failed to read dataset\n");
    return 0;
  }
  return 1;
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
  return readDatasetSlab(file.get(), datasetName, rank, start, count, buffer, bytes);
}
