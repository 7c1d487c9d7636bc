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

// A file's bytes and what HDF5 tells of its dataset "many".
struct Image {
  std::string bytes;
  qv::IndexedDataset dataset;
};

Image imageOf(const std::string& name) {
  Image image;
  const std::string path = indexDir() + "/" + name;
  std::ifstream in(path, std::ios::binary);
  image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  qv::Handle f = qv::fileHandle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  qv::Handle d = qv::datasetHandle(H5Dopen2(f.get(), "many", H5P_DEFAULT));
  haddr_t header = 0;
  EXPECT_TRUE(qv::objectHeaderAddress(d.get(), &header));
  qv::IndexedDataset& set = image.dataset;
  set.header = header;
  set.rank = 2;
  set.dims[0] = set.maxDims[0] = 150;
  set.dims[1] = set.maxDims[1] = 100;
  set.chunk[0] = 3;
  set.chunk[1] = 4;
  set.elementSize = 4;
  set.filtered = true;
  return image;
}

// Walks the whole index of the image's bytes, of which only the first end
// are the file's (all when end is 0).
bool walk(const Image& image, std::vector<qv::IndexedChunk>* chunks, uint64_t end = 0) {
  qv::IndexBytes file;
  file.read = readImage;
  file.context = const_cast<std::string*>(&image.bytes);
  file.end = end != 0 ? end : image.bytes.size();
  const hsize_t first[] = {0, 0};
  const hsize_t last[] = {149, 99};
  return qv::readChunkIndex(file, image.dataset, first, last, chunks);
}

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
  for (const char* name : {"lone-earliest.h5", "lone-latest.h5"}) {
    std::vector<qv::IndexedChunk> chunks;
    EXPECT_TRUE(walk(imageOf(name), &chunks)) << name;
    EXPECT_EQ(chunks.size(), 50u * 25u) << name;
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
  for (const char* name : {"lone-earliest.h5", "lone-latest.h5"}) {
    const Image image = imageOf(name);
    // Cut inside the index's structures: every length up to where the
    // first chunk's bytes would be read from.
    const std::size_t index =
        std::string(name) == "lone-earliest.h5" ? btreeRoot(image.bytes) : find(image.bytes, "FADB");
    for (uint64_t end = index; end < index + 64; ++end) {
      std::vector<qv::IndexedChunk> chunks;
      EXPECT_FALSE(walk(image, &chunks, end)) << name << " cut at " << end;
    }
  }
}

}  // namespace
