/* Internal: a reader of a chunked dataset's chunk index straight from the
   file's bytes, for HDF5 releases that have no call to visit every chunk
   once. It calls no HDF5 function: it is given the file's bytes (a reading
   function over HDF5 addresses, which count from the superblock's base) and
   what HDF5 tells of the dataset, and gives each stored chunk's offset,
   filter mask, size and address, every stored chunk once.

   The structures it reads (all numbers little-endian; "O" is the file's
   size of offsets, "L" its size of lengths; an address of all ones bytes
   is undefined; "sum" is a 4-byte lookup3 checksum of every byte of the
   block before it):

   Object header, version 1: version 1, a reserved byte, message count (2),
   reference count (4), header size (4), 4 bytes of padding; then messages,
   each type (2), size (2), flags (1), 3 reserved bytes and its data, each
   starting on a multiple of 8 bytes from the header. Version 2: "OHDR",
   version 2, flags (1); four 4-byte times if flags bit 5; two 2-byte
   attribute limits if bit 4; the size of the first block's messages in 1,
   2, 4 or 8 bytes (flags bits 0-1); messages, each type (1), size (2),
   flags (1), a 2-byte creation order if flags bit 2, and its data; sum.
   In either, a continuation message (type 0x10: address O, length L)
   names a further block of messages: the bare messages in version 1,
   "OCHK" + messages + sum in version 2.

   Layout message (type 0x08), chunked class 2. Version 3: version 3,
   class 2, dimensionality r (1; the rank plus one), the index's address
   (O), r chunk extents of 4 bytes, the last the size of an element; the
   index is a version-1 B-tree. Version 4: version 4, class 2, flags (1),
   r (1), the byte width w of an extent (1), r extents of w bytes (the last
   the element size), the index type (1), its parameters, the index's
   address (O). Types and parameters: 1 single chunk (if flags bit 1, the
   chunk's filtered size, L, and its filter mask, 4); 2 implicit (none);
   3 fixed array (page bits, 1); 4 extensible array (5 bytes); 5 version-2
   B-tree (node size 4, split and merge percents 1 each).

   Version-1 B-tree node: "TREE", node type 1 (raw data chunks), level (1),
   entries used n (2), left and right sibling addresses (O each); then keys
   and children alternating, n children between n + 1 keys. A key is the
   chunk's stored size (4), its filter mask (4) and r offsets of 8 bytes
   (the last 0); a child is an address: of the chunk at level 0, of a node
   one level down otherwise. Child i holds the chunks from key i up to but
   not including key i + 1, in row-major order of their offsets.

   Single chunk: the index's address is the chunk's; its size is the
   filtered size above, or one whole chunk's bytes without filters.
   Implicit: every chunk of the grid of the largest extents is stored, one
   whole chunk after the other in row-major order from the index's address.

   Fixed array header: "FAHD", version 0, client 0 (chunks without filters)
   or 1 (with), entry size (1), page bits p (1), entry count (L), data
   block address (O), sum. Data block: "FADB", version 0, client (1), the
   header's address (O); when the count exceeds 2^p, a bitmap of the pages
   written (one bit a page, the highest bit of each byte first) then sum,
   and the pages follow it, each 2^p entries (the last fewer) and a sum of
   its own; otherwise the entries, then sum. Entry i is the chunk at row-
   major position i of the grid of the largest extents: its address (O),
   and for client 1 its size (entry size - O - 4 bytes) and filter mask (4).

   Extensible array (one unlimited dimension): entry i is the chunk at
   place i of the grid with the unlimited dimension first and the others
   after it in their order (the unlimited one counted without bound), its
   fields as a fixed array's. Header: "EAHD", version 0, client (1), entry
   size (1), bits of the largest entry count b (1), entries in the index
   block k (1), least entries of a data block m (1), least data blocks of
   a secondary block n (1), page bits p (1), six counts L (blocks and
   their sizes made, one past the highest entry set, entries made), the
   index block's address (O), sum. Row s of s = 0 to b - log2(m) holds
   2^floor(s/2) data blocks of m * 2^floor((s+1)/2) entries each, the rows
   one after the other after the index block's k entries. Index block:
   "EAIB", version 0, client (1), the header's address (O), k entries, the
   addresses of the data blocks of rows 0 to 2 log2(n) - 1 (2 (n - 1) of
   them), the addresses of the secondary blocks of the further rows, sum.
   Secondary block: "EASB", version 0, client (1), the header's address
   (O), its row's first entry (ceil(b / 8) bytes), for paged data blocks
   a bitmap per data block of its pages written (as the fixed array's),
   the addresses of its data blocks, sum. Data block: "EADB", version 0,
   client (1), the header's address (O), its first entry (ceil(b / 8)),
   then its entries and sum; or, when it has more than 2^p entries, sum
   at once and pages of 2^p entries each with a sum of its own.

   Version-2 B-tree (more than one unlimited dimension). Header: "BTHD",
   version 0, type (1: 10 chunks without filters, 11 with), node size (4),
   record size (2), depth (2), split and merge percents (1 each), the root
   node's address (O), the root's record count (2), the tree's (L), sum.
   A record: the chunk's address (O), with filters its size (record size -
   O - 4 - 8 r bytes) and filter mask (4), then its offset in chunks along
   each dimension (8 each). Leaf: "BTLF", version 0, type, its records,
   sum. Internal node: "BTIN", version 0, type, n records, n + 1 child
   pointers, each an address (O), the child's record count and, for
   children that are internal nodes, the count of all records below it,
   in as few bytes as hold the most a node of that level can have; sum.
   Child i holds the records between record i - 1 and record i, all in
   row-major order of their offsets. */
#ifndef QV_ACCESS_CHUNK_INDEX_H
#define QV_ACCESS_CHUNK_INDEX_H

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <vector>


namespace qv {

/* The largest rank whose index is read: HDF5's own. */
constexpr int kMostIndexedRank = H5S_MAX_RANK;

/* One stored chunk: the coordinates of its first element, its filter mask
   (bit i set: filter i was skipped), its stored size in bytes and its
   address. */
struct IndexedChunk {
  hsize_t offset[kMostIndexedRank] = {};
  unsigned filterMask = 0;
  hsize_t bytes = 0;
  haddr_t address = HADDR_UNDEF;
};

/* The file's bytes: read(context, address, buffer, bytes) fills buffer
   with bytes bytes from HDF5 address address, or returns false. end is
   one past the last address the file holds: nothing at or past it is read
   and no chunk may reach past it. */
struct IndexBytes {
  bool (*read)(void* context, uint64_t address, void* buffer, std::size_t bytes) = nullptr;
  void* context = nullptr;
  uint64_t end = 0;
  unsigned offsetSize = 8;  // O
  unsigned lengthSize = 8;  // L
};

/* What HDF5 tells of the dataset: where its object header is, its rank
   (1 to kMostIndexedRank), extents, largest extents, chunk extents, element
   size and whether it has filters. */
struct IndexedDataset {
  uint64_t header = 0;
  int rank = 0;
  hsize_t dims[kMostIndexedRank] = {};
  hsize_t maxDims[kMostIndexedRank] = {};
  hsize_t chunk[kMostIndexedRank] = {};
  std::size_t elementSize = 0;
  bool filtered = false;
};

/* Where the chunks found go, one at a time: take(context, chunk) returns
   false to stop the walk, which then fails. */
struct ChunkSink {
  bool (*take)(void* context, const IndexedChunk& chunk) = nullptr;
  void* context = nullptr;
};

/* Gives sink the stored chunks of dataset whose first elements lie
   in the box from first to last (element coordinates, both included, one
   entry a dimension), each once. Returns false, with what sink took left
   to the caller, when the index is of a kind not read here or anything in it is
   not as the format says: a signature, checksum, version, count or bound
   that does not hold, an address outside the file, a chunk outside the
   extents or met twice, a node met out of order (so it never loops), or
   a read that fails. */
bool readChunkIndex(const IndexBytes& file, const IndexedDataset& dataset, const hsize_t* first,
                    const hsize_t* last, const ChunkSink& sink);

/* The same, appending the chunks to chunks. */
bool readChunkIndex(const IndexBytes& file, const IndexedDataset& dataset, const hsize_t* first,
                    const hsize_t* last, std::vector<IndexedChunk>* chunks);

}  // namespace qv

#endif
