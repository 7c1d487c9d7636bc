// Filling a dataset node: the dataset is opened by its full name and all of
// its values are read into the node.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "read/foreign_sources.h"
#include "read/node_value.h"
#include "read/read.h"

namespace {

const qv::ValueMessages kDatasetMessages = {
    "Failed to read dataset\n",
    "Failed to create compound data description for dataset\n",
    "Dataspace for dataset was not simple, this is not supported\n",
    "Could not get dimensions from dataset\n",
    "Failed to read dataset\n",
    "Failed to read dataset\n",
};

// Reads the whole of the file dataspace into a one-dimensional memory
// dataspace of as many points.
herr_t readWhole(hid_t dataset, hid_t fileSpace, hid_t memoryType, void* buffer) {
  hssize_t points = H5Sget_simple_extent_npoints(fileSpace);
  if (points < 0) return -1;
  hsize_t extent = static_cast<hsize_t>(points);
  qv::Handle memorySpace = qv::spaceHandle(H5Screate_simple(1, &extent, nullptr));
  if (!memorySpace) return -1;
  if (H5Sselect_all(fileSpace) < 0 || H5Sselect_all(memorySpace.get()) < 0) return -1;
  return H5Dread(dataset, memoryType, memorySpace.get(), fileSpace, H5P_DEFAULT, buffer);
}

}  // namespace

extern "C" int fillDatasetNode(hid_t file, QV_Node* node) {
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
  auto read = [datasetId, spaceId](hid_t memoryType, void* buffer) {
    return readWhole(datasetId, spaceId, memoryType, buffer);
  };
  return qv::fillNodeValue(node, storedType.get(), space.get(), read, kDatasetMessages) ? 1 : 0;
}
