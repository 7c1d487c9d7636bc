// The chunk index reader on spoiled indexes: a node cut short, a child that
// points back up or at a sibling already walked, addresses past the file's
// end, counts that lie and checksums that fail all end the walk with false,
// never a signal, a hang or a chunk that is not there. Each spoiling is
// made on the bytes of a file h5py wrote, held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "access/chunk_index.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/metadata_checksum.h"
#include "fixtures/fixture_files.h"
#include "support/scratch.h"

namespace {

const std::string& indexDir() {
  static qvtest::ScratchDir dir("spoiled-indexes");
  static const std::string made = qvtest::makeFixturesIn(dir, "read/make_chunk_indexes.py");
  return made;
}

bool readImage(void* context, uint64_t address, void* buffer, std::size_t bytes) {
  const auto* image = static_cast<const std::string*>(context);
  if (address > image->size() || bytes > image->size() - address) return false;
  std::memcpy(buffer, image->data() + address, bytes);
  return true;
}

// A file's bytes and what HDF5 tells of one of its datasets.
struct Image {
  std::string bytes;
  qv::IndexedDataset dataset;
};

Image imageOf(const std::string& name, const char* dataset = "many") {
  Image image;
  const std::string path = indexDir() + "/" + name;
  std::ifstream in(path, std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  qv::Handle f = qv::fileHandle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  qv::Handle d = qv::datasetHandle(H5Dopen2(f.get(), dataset, H5P_DEFAULT));
  qv::Handle space = qv::spaceHandle(H5Dget_space(d.get()));
  qv::Handle dcpl = qv::plistHandle(H5Dget_create_plist(d.get()));
  haddr_t header = 0;
  EXPECT_TRUE(qv::objectHeaderAddress(d.get(), &header));
  qv::IndexedDataset& set = image.dataset;
  set.header = header;
  set.rank = H5Sget_simple_extent_ndims(space.get());
  H5Sget_simple_extent_dims(space.get(), set.dims, set.maxDims);
  H5Pget_chunk(dcpl.get(), set.rank, set.chunk);
  set.elementSize = 4;
  set.filtered = H5Pget_nfilters(dcpl.get()) > 0;
  return image;
}

// Walks the whole index of the image's bytes, of which only the first end
// are the file's (all when end is 0).
bool walk(const Image& image, std::vector<qv::IndexedChunk>* chunks, uint64_t end = 0) {
  qv::IndexBytes file;
  file.read = readImage;
  file.context = const_cast<std::string*>(&image.bytes);
  file.end = end != 0 ? end : image.bytes.size();
  const hsize_t first[qv::kMostIndexedRank] = {};
  hsize_t last[qv::kMostIndexedRank] = {};
  for (int d = 0; d < image.dataset.rank; ++d) last[d] = image.dataset.dims[d] - 1;
  return qv::readChunkIndex(file, image.dataset, first, last, chunks);
}

const char* const kLoneFiles[] = {"lone-earliest.h5", "lone-latest.h5", "lone-earray.h5",
                                   "lone-btree2.h5"};

std::size_t find(const std::string& bytes, const std::string& what, std::size_t from = 0) {
  const std::size_t at = bytes.find(what, from);
  EXPECT_NE(at, std::string::npos) << what;
  return at;
}

void putNumber(std::string* bytes, std::size_t at, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

uint64_t number(const std::string& bytes, std::size_t at, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Sums again the block of length bytes at at, its sum following it.
void resum(std::string* bytes, std::size_t at, std::size_t length) {
  putNumber(bytes, at + length,
            qv::metadataChecksum(reinterpret_cast<const unsigned char*>(bytes->data()) + at, length),
            4);
}

// The version-2 B-tree's root: records of 30 bytes (an address, a 2-byte
// size, a mask and two offsets) and pointers of 9 (an address and a count).
std::size_t btree2RootSize(const std::string& bytes) {
  return 6 + 30 * number(bytes, find(bytes, "BTHD") + 24, 2) +
         9 * (number(bytes, find(bytes, "BTHD") + 24, 2) + 1);
}

// The extensible array's index block: 4 entries of 14 bytes, 6 data block
// and 25 secondary block addresses.
constexpr std::size_t kIndexBlockSize = 14 + 4 * 14 + 31 * 8;

// The root of the B-tree of chunks: the one node of type 1 above level 0.
std::size_t btreeRoot(const std::string& bytes) {
  for (std::size_t at = find(bytes, "TREE"); at != std::string::npos;
       at = bytes.find("TREE", at + 1)) {
    if (bytes[at + 4] == 1 && bytes[at + 5] > 0) return at;
  }
  ADD_FAILURE() << "no root";
  return 0;
}

// Where child i of the node at node lies: after the 24-byte prefix, keys of
// 8 + 3 x 8 bytes and children of 8 alternate.
std::size_t childAt(std::size_t node, int i) { return node + 24 + 32 + i * 40; }

TEST(ChunkIndex, TheUnspoiledIndexesGiveEveryChunk) {
  ASSERT_FALSE(indexDir().empty());
  for (const char* name : kLoneFiles) {
    std::vector<qv::IndexedChunk> chunks;
    EXPECT_TRUE(walk(imageOf(name), &chunks)) << name;
    EXPECT_EQ(chunks.size(), 50u * 25u) << name;
  }
}

TEST(ChunkIndex, PagedDataBlocksGiveTheChunksOfTheirWrittenPages) {
  ASSERT_FALSE(indexDir().empty());
  const Image image = imageOf("paged.h5", "line");
  std::ifstream in(indexDir() + "/paged.bin", std::ios::binary);
  const std::string values((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(values.size(), 136000u * 4);
  std::vector<qv::IndexedChunk> chunks;
  ASSERT_TRUE(walk(image, &chunks));
  EXPECT_EQ(chunks.size(), 134000u);
  for (const qv::IndexedChunk& chunk : chunks) {
    const hsize_t at = chunk.offset[0];
    ASSERT_TRUE(at < 133000 || (at >= 135000 && at < 136000)) << at;
    ASSERT_EQ(chunk.bytes, 4u);
    ASSERT_EQ(image.bytes.compare(chunk.address, 4, values, at * 4, 4), 0) << at;
  }
}

struct Spoiling {
  const char* what;
  const char* file;
  std::function<void(std::string*)> spoil;
};

TEST(ChunkIndex, SpoiledIndexesEndTheWalk) {
  ASSERT_FALSE(indexDir().empty());
  const std::vector<Spoiling> spoilings = {
      {"a child pointing back at the root", "lone-earliest.h5",
       [](std::string* b) { putNumber(b, childAt(btreeRoot(*b), 0), btreeRoot(*b), 8); }},
      {"two children pointing at one node", "lone-earliest.h5",
       [](std::string* b) {
         const std::size_t root = btreeRoot(*b);
         putNumber(b, childAt(root, 1), number(*b, childAt(root, 0), 8), 8);
       }},
      {"a child past the file's end", "lone-earliest.h5",
       [](std::string* b) { putNumber(b, childAt(btreeRoot(*b), 0), b->size() + 64, 8); }},
      {"a node claiming more entries than it holds", "lone-earliest.h5",
       [](std::string* b) { putNumber(b, btreeRoot(*b) + 6, 0xffff, 2); }},
      {"a node claiming none", "lone-earliest.h5",
       [](std::string* b) { putNumber(b, btreeRoot(*b) + 6, 0, 2); }},
      {"a node of another kind", "lone-earliest.h5",
       [](std::string* b) { (*b)[btreeRoot(*b) + 4] = 0; }},
      {"keys out of order", "lone-earliest.h5",
       [](std::string* b) {
         // The second key made the first's equal: (0, 0, 0).
         const std::size_t key = btreeRoot(*b) + 24 + 40 + 8;
         for (int d = 0; d < 3; ++d) putNumber(b, key + 8 * d, 0, 8);
       }},
      {"a spoiled data block sum", "lone-latest.h5",
       [](std::string* b) { (*b)[find(*b, "FADB") + 4 + 2 + 8] ^= 0x01; }},
      {"a spoiled page", "lone-latest.h5",
       [](std::string* b) { (*b)[find(*b, "FADB") + 4 + 2 + 8 + 1 + 4 + 3] ^= 0x40; }},
      {"a count that lies, summed again", "lone-latest.h5",
       [](std::string* b) {
         const std::size_t header = find(*b, "FAHD");
         putNumber(b, header + 8, 2000, 8);
         const uint32_t sum = qv::metadataChecksum(
             reinterpret_cast<const unsigned char*>(b->data()) + header, 24);
         putNumber(b, header + 24, sum, 4);
       }},
      {"a signature spoiled", "lone-latest.h5",
       [](std::string* b) { (*b)[find(*b, "FAHD")] = 'X'; }},
      {"a spoiled extensible array data block", "lone-earray.h5",
       [](std::string* b) { (*b)[find(*b, "EADB") + 20] ^= 0x01; }},
      {"an extensible array header signature spoiled", "lone-earray.h5",
       [](std::string* b) { (*b)[find(*b, "EAHD")] = 'X'; }},
      {"a highest entry set that lies, summed again", "lone-earray.h5",
       [](std::string* b) {
         const std::size_t header = find(*b, "EAHD");
         putNumber(b, header + 12 + 32, 10, 8);
         resum(b, header, 68);
       }},
      {"a secondary block naming one data block twice, summed again", "lone-earray.h5",
       [](std::string* b) {
         // Its row's data blocks: 4 in the rows from entry 240 and 496, 8
         // in the one from 1008.
         const std::size_t block = find(*b, "EASB");
         const std::size_t blocks = number(*b, block + 14, 4) >= 1008 ? 8 : 4;
         putNumber(b, block + 26, number(*b, block + 18, 8), 8);
         resum(b, block, 18 + blocks * 8);
       }},
      {"an index block naming the header as a data block, summed again", "lone-earray.h5",
       [](std::string* b) {
         const std::size_t block = find(*b, "EAIB");
         putNumber(b, block + 14 + 4 * 14, find(*b, "EAHD"), 8);
         resum(b, block, kIndexBlockSize);
       }},
      {"a spoiled version-2 B-tree leaf", "lone-btree2.h5",
       [](std::string* b) { (*b)[find(*b, "BTLF") + 7] ^= 0x01; }},
      {"a version-2 B-tree root pointing at itself, summed again", "lone-btree2.h5",
       [](std::string* b) {
         const std::size_t root = find(*b, "BTIN");
         const std::size_t records = number(*b, find(*b, "BTHD") + 24, 2);
         putNumber(b, root + 6 + 30 * records, root, 8);
         resum(b, root, btree2RootSize(*b));
       }},
      {"a version-2 B-tree record out of order, summed again", "lone-btree2.h5",
       [](std::string* b) {
         const std::size_t root = find(*b, "BTIN");
         putNumber(b, root + 6 + 14, 0, 8);
         putNumber(b, root + 6 + 22, 0, 8);
         resum(b, root, btree2RootSize(*b));
       }},
      {"a version-2 B-tree count that lies, summed again", "lone-btree2.h5",
       [](std::string* b) {
         const std::size_t header = find(*b, "BTHD");
         putNumber(b, header + 26, number(*b, header + 26, 8) + 1, 8);
         resum(b, header, 34);
       }},
  };
  for (const Spoiling& spoiling : spoilings) {
    Image image = imageOf(spoiling.file);
    spoiling.spoil(&image.bytes);
    std::vector<qv::IndexedChunk> chunks;
    EXPECT_FALSE(walk(image, &chunks)) << spoiling.what;
  }
}

TEST(ChunkIndex, AFileCutShortEndsTheWalkWherever) {
  ASSERT_FALSE(indexDir().empty());
  const std::pair<const char*, const char*> cuts[] = {{"lone-latest.h5", "FADB"},
                                                      {"lone-earray.h5", "EAIB"},
                                                      {"lone-btree2.h5", "BTIN"}};
  for (const char* name : kLoneFiles) {
    const Image image = imageOf(name);
    // Cut inside the index's structures: every length up to where the
    // first chunk's bytes would be read from.
    std::size_t index = 0;
    for (const auto& [file, signature] : cuts) {
      if (std::string(name) == file) index = find(image.bytes, signature);
    }
    if (index == 0) index = btreeRoot(image.bytes);
    for (uint64_t end = index; end < index + 64; ++end) {
      std::vector<qv::IndexedChunk> chunks;
      EXPECT_FALSE(walk(image, &chunks, end)) << name << " cut at " << end;
    }
  }
}

}  // namespace
