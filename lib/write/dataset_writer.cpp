// Write primitive for datasets: contiguous, or deflate-compressed chunks,
// one chunk holding the whole dataset wherever HDF5 can store it unless the
// caller chose the chunks or shuffle.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "access/stored_types.h"
#include "write/chunks.h"
#include "write/creation_lists.h"
#include "write/format_type.h"
#include "write/write.h"
#include "write/write_failure.h"

namespace {

bool isCompressionLevel(int compression) { return compression >= 1 && compression <= 9; }

// The dataset-creation property list of a dataset that records no times:
// contiguous when chunk is none, else in chunks of those extents, shuffled
// when asked and deflated at level. An empty guard (after its message) on
// failure.
qv::Handle creationLayout(int ndims, const hsize_t* chunk, int level, bool shuffle) {
  qv::Handle plist = qv::untimedCreationList(H5P_DATASET_CREATE);
  if (!plist) {
    qv::verboseMessage("Failed to create the compression property\n");
    return plist;
  }
  if (chunk == nullptr) return plist;
  if (H5Pset_chunk(plist.get(), ndims, chunk) < 0) {
    qv::verboseMessage("Failed to set chunk size\n");
    return qv::Handle();
  }
  if (shuffle && H5Pset_shuffle(plist.get()) < 0) {
    qv::verboseMessage("Failed to set the shuffle filter\n");
    return qv::Handle();
  }
  if (H5Pset_deflate(plist.get(), static_cast<unsigned>(level)) != 0) {
    qv::verboseMessage("Failed to set z compression to level 6\n");
    return qv::Handle();
  }
  return plist;
}

// The caller's chunk extents, copied to chunk when they fit the dataset:
// one for each dimension, each from 1 to its extent (0 counted as 1).
bool chosenChunk(const QV_CreationChoices& choices, int ndims, const hsize_t* extents,
                 hsize_t* chunk) {
  if (choices.chunkRank != ndims) return false;
  for (int d = 0; d < ndims; ++d) {
    hsize_t most = extents[d] > 0 ? extents[d] : 1;
    if (choices.chunkExtents[d] < 1 || choices.chunkExtents[d] > most) return false;
    chunk[d] = choices.chunkExtents[d];
  }
  return true;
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

// The values, whole in memory, into the dataset's chosen chunks: each
// chunk gathered, shuffled and deflated on the worker threads.
qv::ChosenChunks writeChosenFromMemory(hid_t dataset, hid_t type, const void* values) {
  const auto* bytes = static_cast<const unsigned char*>(values);
  return qv::writeChosenChunks(dataset, type, 0,
                               [bytes](void* into, std::size_t size, std::uint64_t at) {
                                 std::memcpy(into, bytes + at, size);
                                 return true;
                               });
}

}  // namespace

extern "C" {

QV_CreationChoices defaultCreationChoices(int compression) {
  QV_CreationChoices choices{};
  choices.compression = compression;
  return choices;
}

hid_t writeDatasetWithChoices(hid_t location, hid_t type, const char* name, int ndims,
                              const hsize_t* extents, const void* values,
                              const QV_CreationChoices* choices) {
  if (choices == nullptr) return -1;
  qv::forgetWriteFailure();
  qv::Handle space = qv::spaceHandle(H5Screate_simple(ndims, extents, nullptr));
  if (!space) {
    qv::verboseMessage("Failed to create simple dataspace for dataset\n");
    return -1;
  }
  // A scalar has no chunks: it is stored contiguous at every level.
  const int level = choices->compression;
  const bool compressed = isCompressionLevel(level) && ndims > 0;
  // The writer's own chunks go to the file deflated here; chosen chunks and
  // shuffled ones through HDF5's filters.
  const bool ownChunks = choices->chunkRank == 0 && !choices->shuffle;
  const std::size_t elementSize = compressed ? elementSizeOf(type) : 0;
  hsize_t chunk[H5S_MAX_RANK];
  if (compressed) {
    bool chunked = choices->chunkRank == 0
                       ? qv::chunkExtents(ndims, extents, elementSize, qv::kChunkByteLimit, chunk)
                       : chosenChunk(*choices, ndims, extents, chunk);
    if (!chunked) {
      qv::verboseMessage("Failed to set chunk size\n");
      return -1;
    }
  }
  qv::Handle layout =
      creationLayout(ndims, compressed ? chunk : nullptr, level, choices->shuffle != 0);
  if (!layout) return -1;
  hid_t dataset =
      H5Dcreate2(location, name, type, space.get(), H5P_DEFAULT, layout.get(), H5P_DEFAULT);
  if (dataset < 0) {
    qv::verboseMessage("Failed to create the dataset\n");
    return dataset;
  }
  if (values == nullptr) return dataset;
  bool written = false;
  if (compressed && ownChunks && takesDeflatedChunks(dataset, type)) {
    written = qv::writeDeflatedChunks(dataset, elementSize, ndims, extents, chunk, values, level);
  } else {
    const qv::ChosenChunks chosen =
        compressed ? writeChosenFromMemory(dataset, type, values) : qv::ChosenChunks::NotWritten;
    written = chosen == qv::ChosenChunks::NotWritten
                  ? H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0
                  : chosen == qv::ChosenChunks::Written;
  }
  if (written) return dataset;
  // A dataset without its values is lost data, not a result: it goes, and
  // the caller learns of the failure.
  qv::noteWriteFailure();
  qv::verboseMessage("Failed to write dataset\n");
  H5Dclose(dataset);
  if (qv::writeFailureReason() != 0) errno = qv::writeFailureReason();
  return -1;
}

hid_t writeDataset(hid_t location, hid_t type, const char* name, int ndims,
                   const hsize_t* extents, const void* values, int compression) {
  QV_CreationChoices choices = defaultCreationChoices(compression);
  return writeDatasetWithChoices(location, type, name, ndims, extents, values, &choices);
}

hid_t writeDatasetByFormat(hid_t location, const char* format, const char* name, int ndims,
                           const hsize_t* extents, const void* values, int compression) {
  return qv::withFormatType<hid_t>(format, [&](hid_t type) {
    return writeDataset(location, type, name, ndims, extents, values, compression);
  });
}

herr_t closeDataset(hid_t dataset) { return qv::statusWithReason(H5Dclose(dataset)); }

}  // extern "C"
