// The walks of whole chunk indexes kept between reads, oldest first.
#include "read/kept_walks.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "access/handle.h"
#include "access/hdf5_compat.h"

namespace qv {

namespace {

// Notes of walks made in part count as zero chunks, so the chunk limit alone would never bound
// them; this count does.
constexpr std::size_t kKeptWalksMost = 256;  // datasets noted, walked whole or in part

struct Kept {
  WalkKey key;
  std::shared_ptr<const WalkedChunks> walk;  // null: walked in part only
};

std::mutex keptLock;
// Returns a reference to the shared list without locking, so callers hold keptLock for as long as
// they use it.
std::deque<Kept>& keptWalks() {
  static std::deque<Kept>* walks = new std::deque<Kept>();  // lives to the end
  return *walks;
}

// The ranks are compared before the extents, so std::equal reads only the entries both keys use.
bool sameKey(const WalkKey& a, const WalkKey& b) {
  return a.file == b.file && a.header == b.header && a.rank == b.rank &&
         std::equal(a.dims, a.dims + a.rank, b.dims);
}

bool fileOpen(hid_t file) { return H5Iis_valid(file) > 0 && H5Iget_type(file) == H5I_FILE; }

std::size_t chunksOf(const Kept& kept) { return kept.walk ? kept.walk->list.size() : 0; }

// Drops the walks of files closed since, and those of a dataset whose
// extents have changed.
void dropClosed(std::deque<Kept>* walks, const WalkKey* now) {
  walks->erase(std::remove_if(walks->begin(), walks->end(),
                              [now](const Kept& kept) {
                                // Entries for the dataset being asked about are judged by extents
                                // alone: one kept for extents {100} goes when the key says {200}.
                                // The rest stay while their file identifier is open.
                                if (now != nullptr && kept.key.file == now->file &&
                                    kept.key.header == now->header) {
                                  return !sameKey(kept.key, *now);
                                }
                                return !fileOpen(kept.key.file);
                              }),
               walks->end());
}

}  // namespace

bool walkKeyOf(hid_t dataset, int rank, const hsize_t* dims, WalkKey* key) {
  Handle file = fileHandle(H5Iget_file_id(dataset));
  unsigned intent = 0;
  haddr_t header = HADDR_UNDEF;
  if (!file || H5Fget_intent(file.get(), &intent) < 0 ||
      (intent & (H5F_ACC_RDWR | H5F_ACC_SWMR_READ)) != 0 || rank < 1 ||
      rank > kMostIndexedRank || !objectHeaderAddress(dataset, &header)) {
    // On failure *key is left untouched; the rank test above also keeps the copy below within
    // key->dims.
    return false;
  }
  key->file = file.get();  // the file's own identifier, not a new one
  key->header = header;
  key->rank = rank;
  std::copy(dims, dims + rank, key->dims);
  return true;
}

std::shared_ptr<const WalkedChunks> keptWalk(const WalkKey& key, bool* seen) {
  std::lock_guard<std::mutex> hold(keptLock);
  std::deque<Kept>& walks = keptWalks();
  dropClosed(&walks, &key);
  *seen = false;
  for (const Kept& kept : walks) {
    if (sameKey(kept.key, key)) {
      *seen = true;
      // The caller shares ownership, so its walk stays usable even if a later keepWalk drops this
      // entry. A null result with *seen true means a walk in part.
      return kept.walk;
    }
  }
  return nullptr;
}

void keepWalk(const WalkKey& key, std::shared_ptr<const WalkedChunks> walk) {
  std::lock_guard<std::mutex> hold(keptLock);
  std::deque<Kept>& walks = keptWalks();
  // An entry under the same key is replaced and moves to the newest end; a null walk thus
  // displaces a whole one.
  walks.erase(std::remove_if(walks.begin(), walks.end(),
                             [&key](const Kept& kept) { return sameKey(kept.key, key); }),
              walks.end());
  const std::size_t adding = walk ? walk->list.size() : 0;
  if (adding > kKeptChunksMost) walk.reset();
  std::size_t total = adding;
  for (const Kept& kept : walks) total += chunksOf(kept);
  // Room is made before the push, hence >= for the entry count. With walks of 1,500,000 and
  // 400,000 chunks kept, adding 500,000 gives 2,400,000, over 2,097,152; dropping the oldest
  // leaves 900,000.
  while ((total > kKeptChunksMost || walks.size() >= kKeptWalksMost) && !walks.empty()) {
    total -= chunksOf(walks.front());
    walks.pop_front();
  }
  walks.push_back(Kept{key, std::move(walk)});
}

std::size_t keptChunkCount() {
  std::lock_guard<std::mutex> hold(keptLock);
  // With no key given, extents are not compared and only closed files lose their walks.
  dropClosed(&keptWalks(), nullptr);
  std::size_t total = 0;
  for (const Kept& kept : keptWalks()) total += chunksOf(kept);
  return total;
}

}  // namespace qv
