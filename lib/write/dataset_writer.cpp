// Write primitive for datasets: contiguous, or deflate-compressed chunks,
// one chunk holding the whole dataset wherever HDF5 can store it.
#include <cerrno>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "access/stored_types.h"
#include "write/chunks.h"
#include "write/format_type.h"
#include "write/write.h"
#include "write/write_failure.h"

namespace {

bool isCompressionLevel(int compression) { return compression >= 1 && compression <= 9; }

// A dataset-creation property list for chunks of the given extents,
// deflated at level. An empty guard (after its message) on failure.
qv::Handle compressedLayout(int ndims, const hsize_t* chunk, int level) {
  qv::Handle plist = qv::plistHandle(H5Pcreate(H5P_DATASET_CREATE));
  if (!plist) {
    qv::verboseMessage("Failed to create the compression property\n");
    return plist;
  }
  if (H5Pset_chunk(plist.get(), ndims, chunk) < 0) {
    qv::verboseMessage("Failed to set chunk size\n");
    return qv::Handle();
  }
  if (H5Pset_deflate(plist.get(), static_cast<unsigned>(level)) != 0) {
    qv::verboseMessage("Failed to set z compression to level 6\n");
    return qv::Handle();
  }
  return plist;
}

// The bytes of one element of type; 1 for a type HDF5 refuses, which the
// dataset's creation then reports as before.
std::size_t elementSizeOf(hid_t type) {
  qv::QuietProbe quiet;
  std::size_t size = H5Tget_size(type);
  return size > 0 ? size : 1;
}

// Whether the values can go to dataset as chunks deflated here: the
// dataset's type is the memory type, byte for byte.
bool takesDeflatedChunks(hid_t dataset, hid_t type) {
  qv::Handle stored = qv::typeHandle(H5Dget_type(dataset));
  return stored && qv::storedAsIs(stored.get(), type);
}

}  // namespace

extern "C" {

hid_t writeDataset(hid_t location, hid_t type, const char* name, int ndims,
                   const hsize_t* extents, const void* values, int compression) {
  qv::forgetWriteFailure();
  qv::Handle space = qv::spaceHandle(H5Screate_simple(ndims, extents, nullptr));
  if (!space) {
    qv::verboseMessage("Failed to create simple dataspace for dataset\n");
    return -1;
  }
  // A scalar has no chunks: it is stored contiguous at every level.
  const bool compressed = isCompressionLevel(compression) && ndims > 0;
  const std::size_t elementSize = compressed ? elementSizeOf(type) : 0;
  hsize_t chunk[H5S_MAX_RANK];
  qv::Handle layout;
  if (compressed) {
    if (!qv::chunkExtents(ndims, extents, elementSize, qv::kChunkByteLimit, chunk)) {
      qv::verboseMessage("Failed to set chunk size\n");
      return -1;
    }
    layout = compressedLayout(ndims, chunk, compression);
    if (!layout) return -1;
  }
  hid_t creation = layout ? layout.get() : H5P_DEFAULT;
  hid_t dataset =
      H5Dcreate2(location, name, type, space.get(), H5P_DEFAULT, creation, H5P_DEFAULT);
  if (dataset < 0) {
    qv::verboseMessage("Failed to create the dataset\n");
    return dataset;
  }
  if (values == nullptr) return dataset;
  bool written =
      compressed && takesDeflatedChunks(dataset, type)
          ? qv::writeDeflatedChunks(dataset, elementSize, ndims, extents, chunk, values,
                                    compression)
          : H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0;
  if (written) return dataset;
  // A dataset without its values is lost data, not a result: it goes, and
  // the caller learns of the failure.
  qv::noteWriteFailure();
  qv::verboseMessage("Failed to write dataset\n");
  H5Dclose(dataset);
  if (qv::writeFailureReason() != 0) errno = qv::writeFailureReason();
  return -1;
}

hid_t writeDatasetByFormat(hid_t location, const char* format, const char* name, int ndims,
                           const hsize_t* extents, const void* values, int compression) {
  return qv::withFormatType<hid_t>(format, [&](hid_t type) {
    return writeDataset(location, type, name, ndims, extents, values, compression);
  });
}

herr_t closeDataset(hid_t dataset) { return qv::statusWithReason(H5Dclose(dataset)); }

}  // extern "C"
