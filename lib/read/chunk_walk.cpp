// One walk of a dataset's chunk index, checked against HDF5's lookup of
// single chunks before the chunks it gives are used.
#include "read/chunk_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "access/handle.h"
#include "access/hdf5_compat.h"

namespace qv {

namespace {

// What HDF5 tells of a chunked dataset, for either way of walking it.
bool describe(hid_t dataset, IndexedDataset* set) {
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  if (!dcpl || H5Pget_layout(dcpl.get()) != H5D_CHUNKED) return false;
  Handle space = spaceHandle(H5Dget_space(dataset));
  Handle type = typeHandle(H5Dget_type(dataset));
  if (!space || !type) return false;
  set->rank = H5Sget_simple_extent_ndims(space.get());
  if (set->rank < 1 || set->rank > QV_MAX_RANK ||
      H5Sget_simple_extent_dims(space.get(), set->dims, set->maxDims) != set->rank ||
      H5Pget_chunk(dcpl.get(), set->rank, set->chunk) != set->rank) {
    return false;
  }
  set->elementSize = H5Tget_size(type.get());
  const int filters = H5Pget_nfilters(dcpl.get());
  set->filtered = filters > 0;
  return set->elementSize > 0 && filters >= 0;
}

// The walk of HDF5's own call, keeping the chunks inside the box.
struct Kept {
  int rank = 0;
  const hsize_t* first = nullptr;
  const hsize_t* last = nullptr;
  std::vector<IndexedChunk>* chunks = nullptr;
  bool failed = false;
};

int keepChunk(const hsize_t* offset, unsigned filterMask, haddr_t address, hsize_t bytes,
              void* data) {
  auto* kept = static_cast<Kept*>(data);
  IndexedChunk chunk;
  for (int d = 0; d < kept->rank; ++d) {
    // A chunk starting before the box may still reach into it.
    if (offset[d] > kept->last[d] || offset[d] < kept->first[d]) return 0;
    chunk.offset[d] = offset[d];
  }
  chunk.filterMask = filterMask;
  chunk.address = address;
  chunk.bytes = bytes;
  try {
    kept->chunks->push_back(chunk);
  } catch (...) {
    kept->failed = true;
    return -1;
  }
  return 0;
}

bool readBytes(void* context, uint64_t address, void* buffer, std::size_t bytes) {
  const auto* place = static_cast<const FileReadPlace*>(context);
  hsize_t at = 0;
  return !__builtin_add_overflow(place->base, address, &at) &&
         readFileBytes(place->descriptor, at, buffer, bytes);
}

// The index read from the file's bytes.
bool readFileIndex(hid_t dataset, IndexedDataset* set, const hsize_t* first, const hsize_t* last,
                   std::vector<IndexedChunk>* chunks) {
  FileReadPlace place;
  if (!fileReadPlaceOf(dataset, &place)) return false;
  Handle file = fileHandle(H5Iget_file_id(dataset));
  Handle fcpl = plistHandle(file ? H5Fget_create_plist(file.get()) : H5I_INVALID_HID);
  std::size_t offsetSize = 0;
  std::size_t lengthSize = 0;
  struct stat status;
  haddr_t header = HADDR_UNDEF;
  if (!fcpl || H5Pget_sizes(fcpl.get(), &offsetSize, &lengthSize) < 0 ||
      fstat(place.descriptor, &status) != 0 || status.st_size < 0 ||
      static_cast<hsize_t>(status.st_size) < place.base ||
      !objectHeaderAddress(dataset, &header)) {
    return false;
  }
  IndexBytes bytes;
  bytes.read = readBytes;
  bytes.context = &place;
  bytes.end = static_cast<uint64_t>(status.st_size) - place.base;
  bytes.offsetSize = static_cast<unsigned>(offsetSize);
  bytes.lengthSize = static_cast<unsigned>(lengthSize);
  set->header = header;
  return readChunkIndex(bytes, *set, first, last, chunks);
}

// The most stored bytes of one chunk that the check reads to compare them
// (twice: HDF5's and the file's); a larger chunk is checked by HDF5's
// lookup of its size, mask and address alone, so that the check never
// holds a large chunk.
constexpr hsize_t kMostComparedBytes = hsize_t{16} << 20;

// Whether HDF5's lookup of the walk's chunk gives its stored size, filter
// mask and address. Where addresses may count from the file's start or
// from a superblock's base not yet told apart, false.
bool sameAsChunkInfo(hid_t dataset, const FileReadPlace& place, const IndexedChunk& walked,
                     bool* shiftKnown, int64_t* shift) {
  StoredChunk looked;
  if (!storedChunkAt(dataset, walked.offset, &looked) || !looked.written ||
      looked.bytes != walked.bytes || looked.filterMask != walked.filterMask) {
    return false;
  }
  if (!*shiftKnown) {
    if (place.base != 0) return false;
    *shiftKnown = true;
    *shift = 0;
  }
  return looked.address == walked.address + static_cast<haddr_t>(*shift);
}

// Whether HDF5's own lookup of the walk's chunk (its stored size, then its
// stored bytes and filter mask, each found through the index's search)
// agrees with the walk, and the chunk's bytes at the walk's address are
// those bytes. The address is taken from the superblock's base, or, when
// *shiftKnown is false, first tried as counted from the file's start (as
// some releases' own walks give it): *shift, added to every address,
// makes it count from the base.
bool sameAsLookup(hid_t dataset, const FileReadPlace& place, const IndexedChunk& walked,
                  bool* shiftKnown, int64_t* shift) {
  hsize_t bytes = 0;
  if (H5Dget_chunk_storage_size(dataset, walked.offset, &bytes) < 0 || bytes != walked.bytes ||
      bytes == 0 || bytes > (hsize_t{1} << 32)) {
    return false;
  }
  if (bytes > kMostComparedBytes) return sameAsChunkInfo(dataset, place, walked, shiftKnown, shift);
  std::vector<unsigned char> stored(static_cast<std::size_t>(bytes));
  std::vector<unsigned char> there(stored.size());
  unsigned mask = 0;
  if (readStoredChunk(dataset, walked.offset, stored.data(), bytes, &mask) < 0 ||
      mask != walked.filterMask) {
    return false;
  }
  std::vector<int64_t> shifts;
  if (*shiftKnown) {
    shifts.push_back(*shift);
  } else {
    shifts = {0, -static_cast<int64_t>(place.base)};
  }
  if (place.descriptor < 0) return true;  // no plain reads: the address goes unused
  for (int64_t apart : shifts) {
    const haddr_t address = walked.address + static_cast<haddr_t>(apart);
    hsize_t at = 0;
    if (!__builtin_add_overflow(place.base, address, &at) &&
        readFileBytes(place.descriptor, at, there.data(), there.size()) && there == stored) {
      *shift = apart;
      *shiftKnown = true;
      return true;
    }
  }
  return false;
}

bool checkAgainstHdf5(hid_t dataset, const IndexedDataset& set, const hsize_t* first,
                      std::vector<IndexedChunk>* chunks) {
  if (chunks->empty()) {
    hsize_t offset[QV_MAX_RANK] = {};
    for (int d = 0; d < set.rank; ++d) offset[d] = first[d] - first[d] % set.chunk[d];
    hsize_t bytes = 0;
    return H5Dget_chunk_storage_size(dataset, offset, &bytes) >= 0 && bytes == 0;
  }
  // The chunks' bytes are compared where the chunk reader reads them;
  // where it reads none itself, only sizes and masks.
  FileReadPlace place;
  if (!fileReadPlaceOf(dataset, &place)) place.descriptor = -1;
  bool shiftKnown = false;
  int64_t shift = 0;
  const std::size_t n = chunks->size();
  for (std::size_t i : {std::size_t{0}, n / 2, n - 1}) {
    if (!sameAsLookup(dataset, place, (*chunks)[i], &shiftKnown, &shift)) return false;
  }
  if (shift != 0) {
    for (IndexedChunk& chunk : *chunks) chunk.address += static_cast<haddr_t>(shift);
  }
  return true;
}

}  // namespace

bool walkStoredChunks(hid_t dataset, const hsize_t* first, const hsize_t* last,
                      std::vector<IndexedChunk>* chunks, ChunkWalkWay way) {
  QuietProbe quiet;
  IndexedDataset set;
  if (!describe(dataset, &set)) return false;
  hsize_t from[QV_MAX_RANK] = {};
  hsize_t to[QV_MAX_RANK] = {};
  for (int d = 0; d < set.rank; ++d) {
    from[d] = first != nullptr ? first[d] : 0;
    to[d] = last != nullptr ? last[d] : set.dims[d] - (set.dims[d] > 0 ? 1 : 0);
    if (set.chunk[d] == 0 || from[d] > to[d]) return false;
    from[d] -= from[d] % set.chunk[d];  // the chunk that holds the box's first element
  }
  chunks->clear();
  bool available = false;
  if (way == ChunkWalkWay::Best) {
    Kept kept{set.rank, from, to, chunks, false};
    if (!iterateStoredChunks(dataset, keepChunk, &kept, &available) && available) return false;
    if (kept.failed) return false;
  }
  if (!available && !readFileIndex(dataset, &set, from, to, chunks)) return false;
  return checkAgainstHdf5(dataset, set, from, chunks);
}

}  // namespace qv
