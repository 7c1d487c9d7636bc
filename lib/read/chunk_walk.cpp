// One walk of a dataset's chunk index, checked against HDF5's lookup of
// single chunks before the chunks it gives are used.
#include "read/chunk_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "read/kept_walks.h"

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
  if (set->rank < 1 || set->rank > kMostIndexedRank ||
      H5Sget_simple_extent_dims(space.get(), set->dims, set->maxDims) != set->rank ||
      H5Pget_chunk(dcpl.get(), set->rank, set->chunk) != set->rank) {
    return false;
  }
  set->elementSize = H5Tget_size(type.get());
  const int filters = H5Pget_nfilters(dcpl.get());
  set->filtered = filters > 0;
  return set->elementSize > 0 && filters >= 0;
}

// Where the walk puts the chunks inside the box, in 24 bytes each.
struct Kept {
  const hsize_t* first = nullptr;
  const hsize_t* last = nullptr;
  WalkedChunks* chunks = nullptr;
};

bool keepChunk(void* context, const IndexedChunk& found) {
  auto* kept = static_cast<Kept*>(context);
  const WalkedChunks& grid = *kept->chunks;
  for (int d = 0; d < grid.rank; ++d) {
    // A chunk starting before the box may still reach into it.
    if (found.offset[d] > kept->last[d] || found.offset[d] < kept->first[d]) return true;
  }
  if (found.bytes > UINT32_MAX) return false;
  WalkedChunk chunk;
  chunk.position = grid.positionOf(found.offset);
  chunk.filterMask = found.filterMask;
  chunk.address = found.address;
  chunk.bytes = static_cast<uint32_t>(found.bytes);
  kept->chunks->list.push_back(chunk);
  return true;
}

int keepVisited(const hsize_t* offset, unsigned filterMask, haddr_t address, hsize_t bytes,
                void* data) {
  auto* kept = static_cast<Kept*>(data);
  IndexedChunk chunk;
  std::copy(offset, offset + kept->chunks->rank, chunk.offset);
  chunk.filterMask = filterMask;
  chunk.address = address;
  chunk.bytes = bytes;
  try {
    return keepChunk(kept, chunk) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

bool readBytes(void* context, uint64_t address, void* buffer, std::size_t bytes) {
  const auto* place = static_cast<const FileReadPlace*>(context);
  hsize_t at = 0;
  return !__builtin_add_overflow(place->base, address, &at) &&
         readFileBytes(place->descriptor, at, buffer, bytes);
}

// The index read from the file's bytes.
bool readFileIndex(hid_t dataset, IndexedDataset* set, Kept* kept) {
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
  ChunkSink sink;
  sink.take = keepChunk;
  sink.context = kept;
  return readChunkIndex(bytes, *set, kept->first, kept->last, sink);
}

// The most stored bytes of one chunk that the check reads to compare them
// (twice: HDF5's and the file's); a larger chunk is checked by HDF5's
// lookup of its size, mask and address alone, so that the check never
// holds a large chunk.
constexpr hsize_t kMostComparedBytes = hsize_t{16} << 20;

// Whether HDF5's lookup of the walk's chunk gives its stored size, filter
// mask and address. Where addresses may count from the file's start or
// from a superblock's base not yet told apart, false.
bool sameAsChunkInfo(hid_t dataset, const FileReadPlace& place, const hsize_t* offset,
                     const WalkedChunk& walked, bool* shiftKnown, int64_t* shift) {
  StoredChunk looked;
  if (!storedChunkAt(dataset, offset, &looked) || !looked.written ||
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
bool sameAsLookup(hid_t dataset, const FileReadPlace& place, const WalkedChunks& chunks,
                  const WalkedChunk& walked, bool* shiftKnown, int64_t* shift) {
  hsize_t offset[kMostIndexedRank] = {};
  chunks.offsetOf(walked.position, offset);
  hsize_t bytes = 0;
  if (H5Dget_chunk_storage_size(dataset, offset, &bytes) < 0 || bytes != walked.bytes ||
      bytes == 0 || bytes > (hsize_t{1} << 32)) {
    return false;
  }
  if (bytes > kMostComparedBytes) {
    return sameAsChunkInfo(dataset, place, offset, walked, shiftKnown, shift);
  }
  std::vector<unsigned char> stored(static_cast<std::size_t>(bytes));
  std::vector<unsigned char> there(stored.size());
  unsigned mask = 0;
  if (readStoredChunk(dataset, offset, stored.data(), bytes, &mask) < 0 ||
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

bool checkAgainstHdf5(hid_t dataset, const hsize_t* first, WalkedChunks* chunks) {
  std::vector<WalkedChunk>& list = chunks->list;
  if (list.empty()) {
    hsize_t offset[kMostIndexedRank] = {};
    for (int d = 0; d < chunks->rank; ++d) offset[d] = first[d] - first[d] % chunks->chunk[d];
    hsize_t bytes = 0;
    return H5Dget_chunk_storage_size(dataset, offset, &bytes) >= 0 && bytes == 0;
  }
  // The chunks' bytes are compared where the chunk reader reads them;
  // where it reads none itself, only sizes and masks.
  FileReadPlace place;
  if (!fileReadPlaceOf(dataset, &place)) place.descriptor = -1;
  bool shiftKnown = false;
  int64_t shift = 0;
  const std::size_t n = list.size();
  for (std::size_t i : {std::size_t{0}, n / 2, n - 1}) {
    if (!sameAsLookup(dataset, place, *chunks, list[i], &shiftKnown, &shift)) return false;
  }
  if (shift != 0) {
    for (WalkedChunk& chunk : list) chunk.address += static_cast<haddr_t>(shift);
  }
  return true;
}

bool byPosition(const WalkedChunk& a, const WalkedChunk& b) { return a.position < b.position; }

// Walks the box from first to last (chunk offsets) and checks the walk.
bool walkAndCheck(hid_t dataset, IndexedDataset* set, const hsize_t* first, const hsize_t* last,
                  ChunkWalkWay way, WalkedChunks* chunks) {
  chunks->list.clear();
  Kept kept{first, last, chunks};
  bool available = false;
  if (way == ChunkWalkWay::Best) {
    if (!iterateStoredChunks(dataset, keepVisited, &kept, &available) && available) return false;
  }
  if (!available && !readFileIndex(dataset, set, &kept)) return false;
  std::vector<WalkedChunk>& list = chunks->list;
  if (!std::is_sorted(list.begin(), list.end(), byPosition)) {
    std::sort(list.begin(), list.end(), byPosition);
  }
  return checkAgainstHdf5(dataset, first, chunks);
}

// The chunks of a kept walk of the whole index that lie in the box.
void takeBox(const WalkedChunks& whole, const hsize_t* first, const hsize_t* last,
             WalkedChunks* chunks) {
  chunks->list.clear();
  const WalkedChunk low{whole.positionOf(first), HADDR_UNDEF, 0, 0};
  const WalkedChunk high{whole.positionOf(last), HADDR_UNDEF, 0, 0};
  auto from = std::lower_bound(whole.list.begin(), whole.list.end(), low, byPosition);
  auto to = std::upper_bound(from, whole.list.end(), high, byPosition);
  hsize_t offset[kMostIndexedRank] = {};
  for (; from != to; ++from) {
    whole.offsetOf(from->position, offset);
    bool inside = true;
    for (int d = 0; d < whole.rank && inside; ++d) {
      inside = offset[d] >= first[d] && offset[d] <= last[d];
    }
    if (inside) chunks->list.push_back(*from);
  }
}

}  // namespace

uint64_t WalkedChunks::positionOf(const hsize_t* offset) const {
  uint64_t position = 0;
  for (int d = 0; d < rank; ++d) position = position * across[d] + offset[d] / chunk[d];
  return position;
}

void WalkedChunks::offsetOf(uint64_t position, hsize_t* offset) const {
  for (int d = rank - 1; d >= 0; --d) {
    offset[d] = (position % across[d]) * chunk[d];
    position /= across[d];
  }
}

bool walkStoredChunks(hid_t dataset, const hsize_t* first, const hsize_t* last,
                      WalkedChunks* chunks, ChunkWalkWay way) {
  QuietProbe quiet;
  IndexedDataset set;
  if (!describe(dataset, &set)) return false;
  chunks->rank = set.rank;
  hsize_t from[kMostIndexedRank] = {};
  hsize_t to[kMostIndexedRank] = {};
  hsize_t lastChunk[kMostIndexedRank] = {};  // the offsets of the whole grid's last chunk
  uint64_t count = 1;
  bool whole = true;
  for (int d = 0; d < set.rank; ++d) {
    if (set.chunk[d] == 0 || set.dims[d] == 0) return false;
    chunks->chunk[d] = set.chunk[d];
    chunks->across[d] = (set.dims[d] + set.chunk[d] - 1) / set.chunk[d];
    if (__builtin_mul_overflow(count, chunks->across[d], &count)) return false;
    lastChunk[d] = set.dims[d] - 1 - (set.dims[d] - 1) % set.chunk[d];
    from[d] = first != nullptr ? first[d] : 0;
    to[d] = last != nullptr ? last[d] : set.dims[d] - 1;
    if (from[d] > to[d] || to[d] >= set.dims[d]) return false;
    from[d] -= from[d] % set.chunk[d];  // the chunk that holds the box's first element
    to[d] -= to[d] % set.chunk[d];
    whole = whole && from[d] == 0 && to[d] == lastChunk[d];
  }
  WalkKey key;
  if (way != ChunkWalkWay::Best || !walkKeyOf(dataset, set.rank, set.dims, &key)) {
    return walkAndCheck(dataset, &set, from, to, way, chunks);
  }
  bool seen = false;
  if (std::shared_ptr<const WalkedChunks> kept = keptWalk(key, &seen)) {
    takeBox(*kept, from, to, chunks);
    return true;
  }
  // A first read of a part walks that part alone where the index is read
  // here (it skips the rest); HDF5's own walk visits all of it anyway.
  if (!whole && !seen && !hasOwnChunkWalk()) {
    if (!walkAndCheck(dataset, &set, from, to, way, chunks)) return false;
    keepWalk(key, nullptr);
    return true;
  }
  hsize_t origin[kMostIndexedRank] = {};
  auto all = std::make_shared<WalkedChunks>(*chunks);
  if (!walkAndCheck(dataset, &set, origin, lastChunk, way, all.get())) return false;
  if (whole) {
    chunks->list = all->list;
  } else {
    takeBox(*all, from, to, chunks);
  }
  keepWalk(key, std::move(all));
  return true;
}

}  // namespace qv
