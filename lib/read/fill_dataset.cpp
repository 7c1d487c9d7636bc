// Filling a dataset node: the dataset is opened by its full name and all of
// its values are read into the node.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "access/stored_types.h"
#include "read/foreign_sources.h"
#include "read/node_value.h"
#include "read/read.h"
#include "read/stored_chunks.h"
#include "read/undecodable_filter.h"

namespace {

const qv::ValueMessages kDatasetMessages = {
    "Failed to read dataset\n",
    "Failed to create compound data description for dataset\n",
    "Dataspace for dataset was not simple, this is not supported\n",
    "Could not get dimensions from dataset\n",
    "Failed to read dataset\n",
    "Failed to read dataset\n",
};

// Reads the whole of the file dataspace into a memory dataspace of its own
// shape, so that HDF5 moves whole rows rather than one element at a time;
// a chunked dataset whose chunks hold its values as they are is decoded
// here, on the worker threads. A read that fails for a filter nobody here
// undoes says which (verbose).
herr_t readWhole(hid_t dataset, const char* name, hid_t fileSpace, hid_t memoryType,
                 void* buffer) {
  int rank = H5Sget_simple_extent_ndims(fileSpace);
  hssize_t points = H5Sget_simple_extent_npoints(fileSpace);
  hsize_t dims[H5S_MAX_RANK];
  if (rank < 0 || points < 0 || H5Sget_simple_extent_dims(fileSpace, dims, nullptr) != rank) {
    return -1;
  }
  std::size_t bytes = static_cast<std::size_t>(points) * H5Tget_size(memoryType);
  switch (qv::readStoredChunks(dataset, memoryType, buffer, bytes)) {
    case qv::ChunkRead::Read:
      return 0;
    case qv::ChunkRead::Damaged:
      return -1;  // HDF5 would give what is not in the file
    case qv::ChunkRead::NotRead:
      break;
  }
  qv::Handle memorySpace = qv::spaceHandle(rank > 0 ? H5Screate_simple(rank, dims, nullptr)
                                                    : H5Screate(H5S_SCALAR));
  if (!memorySpace) return -1;
  if (H5Sselect_all(fileSpace) < 0 || H5Sselect_all(memorySpace.get()) < 0) return -1;
  herr_t status = H5Dread(dataset, memoryType, memorySpace.get(), fileSpace, H5P_DEFAULT, buffer);
  if (status < 0) qv::explainUndecodable(dataset, name);
  return status;
}

// Fills a dataset node, with its values or (withValues false) without them;
// anyRank as fillNodeValue takes it.
int fillDataset(hid_t file, QV_Node* node, bool withValues, bool anyRank = false) {
  if (node == nullptr) return 0;
  qv::Handle dataset = qv::openDatasetForValues(file, node->name);
  if (!dataset) return 0;
  if (!qv::valuesComeFromOwnDirectory(file, node->name, dataset.get())) return 0;
  qv::Handle storedType = qv::typeHandle(H5Dget_type(dataset.get()));
  if (!storedType) {
    qv::verboseMessage("Failed to get type from dataset\n");
    return 0;
  }
  qv::Handle space = qv::spaceHandle(H5Dget_space(dataset.get()));
  if (!space) return 0;
  hid_t datasetId = dataset.get();
  hid_t spaceId = space.get();
  const char* name = node->name;
  qv::ValueRead read;
  if (withValues) {
    read = [datasetId, name, spaceId](hid_t memoryType, void* buffer) {
      return readWhole(datasetId, name, spaceId, memoryType, buffer);
    };
  }
  return qv::fillNodeValue(node, storedType.get(), space.get(), read, kDatasetMessages, anyRank)
             ? 1
             : 0;
}

}  // namespace

extern "C" {

int fillDatasetNode(hid_t file, QV_Node* node) { return fillDataset(file, node, true); }

int describeDatasetNode(hid_t file, QV_Node* node) {
  if (node == nullptr) return 0;
  qv::Handle dataset = qv::openDatasetForValues(file, node->name);
  qv::Handle type = qv::typeHandle(dataset ? H5Dget_type(dataset.get()) : -1);
  // Variable-length strings are as long as the longest value: read them.
  if (type && qv::holdsVariableString(type.get())) return fillDataset(file, node, true);
  return fillDataset(file, node, false);
}

int datasetExtents(hid_t file, const char* datasetName, hsize_t* dims) {
  if (datasetName == nullptr || dims == nullptr) return -1;
  qv::Handle dataset = qv::openDatasetForValues(file, datasetName);
  qv::Handle space = qv::spaceHandle(dataset ? H5Dget_space(dataset.get()) : -1);
  if (!space || H5Sget_simple_extent_type(space.get()) == H5S_NULL) return -1;
  int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0 || rank > QV_MAX_SLAB_RANK ||
      H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank) {
    return -1;
  }
  return rank;
}

int describeDatasetOfAnyRank(hid_t file, QV_Node* node) {
  if (node == nullptr) return 0;
  hsize_t dims[QV_MAX_SLAB_RANK];
  if (datasetExtents(file, node->name, dims) <= QV_MAX_RANK) return describeDatasetNode(file, node);
  return fillDataset(file, node, false, true);
}

}  // extern "C"
