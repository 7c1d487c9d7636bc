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
  hsize_t offset[kMostIndexedRank + 1] = {};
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
  hsize_t boxFirst_[kMostIndexedRank + 1] = {};
  hsize_t boxLast_[kMostIndexedRank + 1] = {};
  hsize_t previous_[kMostIndexedRank + 1] = {};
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

// The version-2 B-tree of chunks (the 1.10 format's index for datasets of
// more than one unlimited dimension): its records, in-order, must rise
// strictly in row-major order of their chunk offsets, each node's count
// must be within what its level holds, and the counts of the header and of
// every child must be the records met below them; so it never loops.
namespace qv {
namespace chunk_index {

namespace {

constexpr unsigned kUnfilteredRecords = 10;
constexpr unsigned kFilteredRecords = 11;
constexpr unsigned kDeepestTree = 32;

// Bytes that hold value, as the format sizes its counts.
unsigned countBytes(uint64_t value) {
  return value == 0 ? 1u : static_cast<unsigned>((63 - __builtin_clzll(value)) / 8 + 1);
}

class Btree2Walk {
 public:
  explicit Btree2Walk(Walk* walk) : walk_(walk), file_(*walk->file), rank_(walk->dataset->rank) {
    nodeBudget_ = file_.end / 10 + 1;
  }

  bool run() {
    Block header;
    const std::size_t size = 4 + 2 + 4 + 2 + 2 + 2 + file_.offsetSize + 2 + file_.lengthSize + 4;
    if (!header.load(file_, walk_->address, size) || !header.summed()) return false;
    Cursor fields(header.data(), header.size());
    fields.signature("BTHD");
    const uint64_t version = fields.number(1);
    const uint64_t type = fields.number(1);
    nodeSize_ = fields.number(4);
    recordSize_ = static_cast<std::size_t>(fields.number(2));
    depth_ = static_cast<unsigned>(fields.number(2));
    fields.skip(2);  // split and merge percents
    const uint64_t root = fields.number(file_.offsetSize);
    const uint64_t rootRecords = fields.number(2);
    const uint64_t total = fields.number(file_.lengthSize);
    const bool filtered = walk_->dataset->filtered;
    const std::size_t fixedPart = file_.offsetSize + 8 * static_cast<std::size_t>(rank_);
    if (!fields.ok() || version != 0 ||
        type != (filtered ? kFilteredRecords : kUnfilteredRecords) || depth_ > kDeepestTree ||
        nodeSize_ < 64 || nodeSize_ > kLargestBlock ||
        (filtered ? recordSize_ <= fixedPart + 4 || recordSize_ > fixedPart + 12
                  : recordSize_ != fixedPart) ||
        !levels()) {
      return false;
    }
    if (undefinedAddress(root, file_.offsetSize)) return total == 0 && rootRecords == 0;
    uint64_t met = 0;
    return node(root, depth_, rootRecords, &met) && met == total;
  }

 private:
  // The most records a node of each level holds, and the bytes of the
  // counts in a pointer to one.
  bool levels() {
    const uint64_t prefix = 10;
    most_[0] = (nodeSize_ - prefix) / recordSize_;
    if (most_[0] == 0) return false;
    countBytes_ = countBytes(most_[0]);
    uint64_t cumulative[kDeepestTree + 1] = {most_[0]};
    totalBytes_[0] = 0;
    for (unsigned level = 1; level <= depth_; ++level) {
      const uint64_t pointer =
          file_.offsetSize + countBytes_ + (level > 1 ? totalBytes_[level - 1] : 0);
      if (nodeSize_ < prefix + pointer) return false;
      most_[level] = (nodeSize_ - prefix - pointer) / (recordSize_ + pointer);
      if (most_[level] == 0) return false;
      uint64_t below = 0;
      if (__builtin_mul_overflow(most_[level] + 1, cumulative[level - 1], &below) ||
          __builtin_add_overflow(below, most_[level], &cumulative[level])) {
        cumulative[level] = UINT64_MAX;
      }
      totalBytes_[level] = countBytes(cumulative[level]);
    }
    return true;
  }

  // Takes one record, which must come after the one before in row-major
  // order of their chunk offsets.
  bool record(const unsigned char* bytes) {
    Cursor fields(bytes, recordSize_);
    const uint64_t address = fields.number(file_.offsetSize);
    uint64_t size = walk_->chunkBytes;
    unsigned mask = 0;
    if (walk_->dataset->filtered) {
      size = fields.number(static_cast<unsigned>(recordSize_ - file_.offsetSize - 8 * rank_ - 4));
      mask = static_cast<unsigned>(fields.number(4));
    }
    hsize_t scaled[kMostIndexedRank] = {};
    hsize_t offset[kMostIndexedRank] = {};
    for (int d = 0; d < rank_; ++d) {
      scaled[d] = fields.number(8);
      if (scaled[d] > UINT64_MAX / walk_->dataset->chunk[d]) return false;
      offset[d] = scaled[d] * walk_->dataset->chunk[d];
    }
    if (!fields.ok() || (seen_ && compare(scaled, previous_, rank_) <= 0)) return false;
    std::copy(scaled, scaled + rank_, previous_);
    seen_ = true;
    return walk_->add(offset, mask, size, address);
  }

  // Walks the node at address of the given level holding records records,
  // children and records in turn; *met counts the records below it.
  bool node(uint64_t address, unsigned level, uint64_t records, uint64_t* met) {
    if (nodeBudget_-- == 0 || records > most_[level]) return false;
    const uint64_t pointer =
        level == 0 ? 0 : file_.offsetSize + countBytes_ + (level > 1 ? totalBytes_[level - 1] : 0);
    const uint64_t size = 10 + records * recordSize_ + (level == 0 ? 0 : (records + 1) * pointer);
    Block block;
    if (size > nodeSize_ || !block.load(file_, address, static_cast<std::size_t>(size)) ||
        !block.summed()) {
      return false;
    }
    Cursor fields(block.data(), block.size());
    fields.signature(level == 0 ? "BTLF" : "BTIN");
    const uint64_t version = fields.number(1);
    const uint64_t type = fields.number(1);
    if (!fields.ok() || version != 0 ||
        type != (walk_->dataset->filtered ? kFilteredRecords : kUnfilteredRecords)) {
      return false;
    }
    const unsigned char* firstRecord = fields.at();
    Cursor pointers(firstRecord + records * recordSize_,
                    static_cast<std::size_t>(level == 0 ? 0 : (records + 1) * pointer));
    for (uint64_t i = 0; i <= records; ++i) {
      if (level > 0) {
        const uint64_t child = pointers.number(file_.offsetSize);
        const uint64_t childRecords = pointers.number(countBytes_);
        const uint64_t childTotal =
            level > 1 ? pointers.number(totalBytes_[level - 1]) : childRecords;
        uint64_t childMet = 0;
        if (!pointers.ok() || !node(child, level - 1, childRecords, &childMet) ||
            childMet != childTotal) {
          return false;
        }
        *met += childMet;
      }
      if (i == records) break;
      if (!record(firstRecord + i * recordSize_)) return false;
      ++*met;
    }
    return true;
  }

  Walk* walk_;
  const IndexBytes& file_;
  int rank_;
  uint64_t nodeSize_ = 0;
  std::size_t recordSize_ = 0;
  unsigned depth_ = 0;
  uint64_t most_[kDeepestTree + 1] = {};
  unsigned countBytes_ = 1;
  unsigned totalBytes_[kDeepestTree + 1] = {};
  hsize_t previous_[kMostIndexedRank] = {};
  bool seen_ = false;
  uint64_t nodeBudget_ = 0;
};

}  // namespace

bool walkBtree2(Walk* walk) {
  if (undefinedAddress(walk->address, walk->file->offsetSize)) return true;  // none written
  Btree2Walk tree(walk);
  return tree.run();
}

}  // namespace chunk_index
}  // namespace qv
