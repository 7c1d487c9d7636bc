// The version-1 B-tree of chunks (the earliest file format's index), walked
// from its root depth first. Every chunk met must come after the one
// before it in row-major order and lie within the keys of every node above
// it, so a node met twice or out of place ends the walk: it never loops.
// Subtrees whose keys lie wholly outside the box are not read.
#include <algorithm>

#include "access/chunk_index_parts.h"

namespace qv {
namespace chunk_index {

namespace {

constexpr unsigned kChunkNodeType = 1;
constexpr unsigned kDeepestLevel = 64;       // no tree of 2^64 chunks is that deep
constexpr uint64_t kMostEntries = 1u << 16;  // entries a node may claim

// The row-major order of chunk offsets over the layout's dimensions.
struct Key {
  unsigned bytes = 0;
  unsigned mask = 0;
  hsize_t offset[QV_MAX_RANK + 1] = {};
};

int compare(const hsize_t* a, const hsize_t* b, int dimensions) {
  for (int d = 0; d < dimensions; ++d) {
    if (a[d] != b[d]) return a[d] < b[d] ? -1 : 1;
  }
  return 0;
}

class BtreeWalk {
 public:
  explicit BtreeWalk(Walk* walk) : walk_(walk), dims_(walk->dimensions) {
    // The first and last offsets the box can hold, in row-major order.
    std::copy(walk->first, walk->first + walk->dataset->rank, boxFirst_);
    std::copy(walk->last, walk->last + walk->dataset->rank, boxLast_);
    const IndexBytes& file = *walk->file;
    nodeBudget_ = file.end / (8 + 2 * file.offsetSize) + 1;
  }

  bool run() { return node(walk_->address, -1, nullptr, nullptr); }

 private:
  // Walks the node at address, of the given level (-1: the root's, any),
  // whose chunks lie from low (included) up to high (excluded; null: no
  // bound).
  bool node(uint64_t address, int level, const hsize_t* low, const hsize_t* high) {
    const IndexBytes& file = *walk_->file;
    if (nodeBudget_-- == 0) return false;
    const std::size_t prefix = 8 + 2 * file.offsetSize;
    Block head;
    if (!head.load(file, address, prefix)) return false;
    Cursor fields(head.data(), head.size());
    if (!fields.signature("TREE") || fields.number(1) != kChunkNodeType) return false;
    const unsigned nodeLevel = static_cast<unsigned>(fields.number(1));
    const uint64_t entries = fields.number(2);
    if (!fields.ok() || nodeLevel > kDeepestLevel || entries == 0 || entries > kMostEntries ||
        (level >= 0 && nodeLevel != static_cast<unsigned>(level))) {
      return false;
    }
    const std::size_t keySize = 8 + 8 * static_cast<std::size_t>(dims_);
    const std::size_t body = (entries + 1) * keySize + entries * file.offsetSize;
    Block rest;
    if (!rest.load(file, address + prefix, body)) return false;
    Cursor items(rest.data(), rest.size());
    std::vector<Key> keys(entries + 1);
    std::vector<uint64_t> children(entries);
    for (uint64_t i = 0; i <= entries; ++i) {
      readKey(&items, &keys[i]);
      if (i < entries) children[i] = items.number(file.offsetSize);
    }
    if (!items.ok()) return false;
    for (uint64_t i = 0; i < entries; ++i) {
      const Key& key = keys[i];
      const hsize_t* next = keys[i + 1].offset;
      // The child's chunks lie from key i up to key i + 1, within the
      // node's own bounds.
      if ((low != nullptr && compare(key.offset, low, dims_) < 0) ||
          (high != nullptr && compare(next, high, dims_) > 0) ||
          compare(key.offset, next, dims_) >= 0) {
        return false;
      }
      if (compare(next, boxFirst_, dims_ - 1) <= 0 && nodeLevel > 0) continue;
      if (compare(key.offset, boxLast_, dims_ - 1) > 0) break;
      if (nodeLevel > 0) {
        if (!node(children[i], static_cast<int>(nodeLevel) - 1, key.offset, next)) return false;
      } else if (!chunk(key, children[i])) {
        return false;
      }
    }
    return true;
  }

  void readKey(Cursor* items, Key* key) {
    key->bytes = static_cast<unsigned>(items->number(4));
    key->mask = static_cast<unsigned>(items->number(4));
    for (int d = 0; d < dims_; ++d) key->offset[d] = items->number(8);
  }

  bool chunk(const Key& key, uint64_t address) {
    // The layout's last dimension is the element's bytes: always at 0.
    if (key.offset[dims_ - 1] != 0) return false;
    if (seen_ && compare(key.offset, previous_, dims_) <= 0) return false;
    std::copy(key.offset, key.offset + dims_, previous_);
    seen_ = true;
    return walk_->add(key.offset, key.mask, key.bytes, address);
  }

  Walk* walk_;
  int dims_;
  hsize_t boxFirst_[QV_MAX_RANK + 1] = {};
  hsize_t boxLast_[QV_MAX_RANK + 1] = {};
  hsize_t previous_[QV_MAX_RANK + 1] = {};
  bool seen_ = false;
  uint64_t nodeBudget_ = 0;
};

}  // namespace

bool walkBtree(Walk* walk) {
  if (undefinedAddress(walk->address, walk->file->offsetSize)) return true;  // none written
  BtreeWalk tree(walk);
  return tree.run();
}

}  // namespace chunk_index
}  // namespace qv
