// Write primitive for datasets: contiguous, or one deflate-compressed chunk
// holding the whole dataset.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "write/format_type.h"
#include "write/write.h"

namespace {

bool isCompressionLevel(int compression) { return compression >= 1 && compression <= 9; }

// A dataset-creation property list for one chunk of the dataset's own
// extents, deflated at level. An empty guard (after its message) on failure.
qv::Handle compressedLayout(int ndims, const hsize_t* extents, int level) {
  qv::Handle plist = qv::plistHandle(H5Pcreate(H5P_DATASET_CREATE));
  if (!plist) {
    qv::verboseMessage("Failed to create the compression property\n");
    return plist;
  }
  if (H5Pset_chunk(plist.get(), ndims, extents) < 0) {
    qv::verboseMessage("Failed to set chunk size\n");
    return qv::Handle();
  }
  if (H5Pset_deflate(plist.get(), static_cast<unsigned>(level)) != 0) {
    qv::verboseMessage("Failed to set z compression to level 6\n");
    return qv::Handle();
  }
  return plist;
}

}  // namespace

extern "C" {

hid_t writeDataset(hid_t location, hid_t type, const char* name, int ndims,
                   const hsize_t* extents, const void* values, int compression) {
  qv::Handle space = qv::spaceHandle(H5Screate_simple(ndims, extents, nullptr));
  if (!space) {
    qv::verboseMessage("Failed to create simple dataspace for dataset\n");
    return -1;
  }
  qv::Handle layout;
  if (isCompressionLevel(compression)) {
    layout = compressedLayout(ndims, extents, compression);
    if (!layout) return -1;
  }
  hid_t creation = layout ? layout.get() : H5P_DEFAULT;
  hid_t dataset =
      H5Dcreate2(location, name, type, space.get(), H5P_DEFAULT, creation, H5P_DEFAULT);
  if (dataset < 0) {
    qv::verboseMessage("Failed to create the dataset\n");
    return dataset;
  }
  if (values != nullptr &&
      H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) < 0) {
    qv::verboseMessage("Failed to write dataset\n");
  }
  return dataset;
}

hid_t writeDatasetByFormat(hid_t location, const char* format, const char* name, int ndims,
                           const hsize_t* extents, const void* values, int compression) {
  return qv::withFormatType<hid_t>(format, [&](hid_t type) {
    return writeDataset(location, type, name, ndims, extents, values, compression);
  });
}

herr_t closeDataset(hid_t dataset) { return H5Dclose(dataset); }

}  // extern "C"
