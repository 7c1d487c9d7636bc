// Chunked fields: every layout reads to the bytes its contiguous twin reads
// to and to what h5py reads; the chunk reader decodes the layouts it takes
// and hands the others to HDF5; any number of threads gives the same bytes;
// a spoiled chunk fails cleanly or reads as HDF5 reads it; the workers'
// own reads of the stored bytes give what HDF5's chunk reads give.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "read/chunked_fixtures.h"
#include "read/read.h"
#include "read/stored_chunks.h"
#include "support/capture.h"
#include "support/guarded_arrays.h"
#include "support/hdf5_objects.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::chunkedDir;

std::string nodeBytes(const QV_Node* node, std::size_t bytes) {
  return node->data == nullptr ? "" : std::string(static_cast<const char*>(node->data), bytes);
}

std::size_t valueBytes(const QV_Node* node) {
  std::size_t points = 1;
  for (int d = 0; d < node->ndims; ++d) points *= node->dims[d];
  return points * H5Tget_size(node->typeId);
}

// What the chunk reader alone makes of a dataset: whether it took it (or
// found it damaged), and the bytes it left in a zeroed buffer of the
// dataset's size. That buffer, and the reader's own batch and chunk
// buffers, are guarded arrays: a write past the end of one (an edge chunk
// placed unclipped, a batch read into a buffer that did not grow) fails the
// check here.
struct Decoded {
  bool taken = false;
  qv::ChunkRead outcome = qv::ChunkRead::NotRead;
  std::string bytes;
};

// How the file is opened: read only through one descriptor (the workers
// read the stored chunks themselves), held in memory (the calling thread
// reads them through HDF5), or for writing through one descriptor (HDF5
// may hold chunks not yet in the file).
enum class Opened { ByDescriptor, InMemory, ForWriting };

qv::Handle openFile(const std::string& file, Opened opened) {
  qv::Handle fapl = qv::plistHandle(H5Pcreate(H5P_FILE_ACCESS));
  if (opened == Opened::InMemory) {
    EXPECT_GE(H5Pset_fapl_core(fapl.get(), 1 << 20, 0), 0);
  }
  const unsigned intent = opened == Opened::ForWriting ? H5F_ACC_RDWR : H5F_ACC_RDONLY;
  return qv::fileHandle(H5Fopen(file.c_str(), intent, fapl.get()));
}

Decoded decodeOpen(hid_t f, const std::string& name, std::size_t batchBytes) {
  Decoded result;
  qv::Handle dataset = qv::datasetHandle(H5Dopen2(f, name.c_str(), H5P_DEFAULT));
  qv::Handle stored = qv::typeHandle(H5Dget_type(dataset.get()));
  qv::Handle native = qv::typeHandle(makeNativeType(stored.get()));
  qv::Handle space = qv::spaceHandle(H5Dget_space(dataset.get()));
  std::size_t bytes =
      static_cast<std::size_t>(H5Sget_simple_extent_npoints(space.get())) * H5Tget_size(native.get());
  const long overrunsBefore = qvtest::arrayOverruns();
  {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]());
    result.outcome =
        qv::readStoredChunks(dataset.get(), native.get(), buffer.get(), bytes, batchBytes);
    result.bytes.assign(reinterpret_cast<const char*>(buffer.get()), bytes);
  }
  result.taken = result.outcome == qv::ChunkRead::Read;
  EXPECT_EQ(qvtest::arrayOverruns(), overrunsBefore) << "a buffer was written past its end";
  return result;
}

Decoded decodeAlone(const std::string& file, const std::string& name,
                    std::size_t batchBytes = 32u << 20, Opened opened = Opened::ByDescriptor) {
  qv::Handle f = openFile(file, opened);
  EXPECT_TRUE(f);
  return decodeOpen(f.get(), name, batchBytes);
}

class Chunked : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    ASSERT_FALSE(chunkedDir().empty());
  }
  void TearDown() override {
    destroyNodeList(list_);
    setDebugLevel(0);
    EXPECT_TRUE(openAtStart_.same());
  }

  std::string path(const std::string& name) const { return chunkedDir() + "/" + name; }

  // Scans file and fetches the named nodes with verbose on; keeps what was
  // printed and returns the fetch's result.
  int fetch(const std::string& file, const std::vector<std::string>& names) {
    destroyNodeList(list_);
    list_ = scanFile(path(file).c_str());
    if (list_ == nullptr) return -1;
    int result = 0;
    setDebugLevel(1);
    messages_ = qvtest::captureStderr([&] {
      for (const std::string& name : names) markNodeForFetch(list_, name.c_str());
      result = fetchMarkedNodeData(list_);
    });
    setDebugLevel(0);
    return result;
  }
  QV_Node* node(const std::string& name) { return findNode(list_, name.c_str()); }

  qvtest::OpenObjects openAtStart_;
  QV_NodeList* list_ = nullptr;
  std::string messages_;
};

TEST_F(Chunked, EveryLayoutReadsAsItsContiguousTwinAndAsH5py) {
  struct Case {
    const char* name;
    bool taken;    // decoded by the chunk reader, not by H5Dread
    bool numeric;  // h5py's values to compare with
  } cases[] = {
      {"edges3d_gzip_shuffle", true, true},
      {"edges2d_plain", true, true},
      {"whole_rows_gzip", true, true},
      {"whole_rows_plain", true, true},
      {"whole_rows_fletcher32", true, true},
      {"one_chunk_gzip", true, true},
      {"one_chunk_shuffle_gzip", true, true},
      {"chunks_beyond_extents", true, true},
      {"shuffle_fletcher32", true, true},
      {"gzip_shuffle_fletcher32", true, true},
      {"scaleoffset", false, true},
      {"big_endian", false, true},
      {"int8_shuffle_gzip", true, true},
      {"int64_shuffle_gzip", true, true},
      {"rank4_gzip_shuffle", true, true},
      {"rank1_gzip", true, true},
      {"rank1_plain", true, true},
      {"rank1_fletcher32", true, true},
      {"growing_chunks", true, true},
      {"unwritten_fill_value", true, true},
      {"unwritten_no_fill_value", true, true},
      {"unwritten_fill_never", true, true},
      {"unwritten_fill_at_alloc", true, true},
      {"compound_native_layout", true, false},
      {"compound_aligned", false, false},
      {"fixed_strings", true, false},
      {"lzf", true, true},
      {"fletcher32_then_gzip", true, true},
      {"gzip_then_shuffle", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string group = std::string("/") + c.name;
    const std::string chunked = group + "/chunked";
    const std::string contiguous = group + "/contiguous";
    // The reader alone first: its guarded buffer shows a write past the end
    // before the fetch's own buffer could be harmed by one.
    Decoded alone = decodeAlone(path("layouts.h5"), chunked);
    ASSERT_EQ(fetch("layouts.h5", {chunked, contiguous}), 1);
    EXPECT_EQ(messages_, "");
    const QV_Node* a = node(chunked);
    const QV_Node* b = node(contiguous);
    EXPECT_STREQ(a->format, b->format);
    EXPECT_EQ(a->elementSize, b->elementSize);
    ASSERT_EQ(a->ndims, b->ndims);
    EXPECT_EQ(std::memcmp(a->dims, b->dims, sizeof a->dims), 0);
    const std::size_t bytes = valueBytes(b);
    const std::string twin = nodeBytes(b, bytes);
    EXPECT_EQ(nodeBytes(a, bytes), twin);
    if (c.numeric) {
      EXPECT_EQ(twin, qvtest::readFile(path(std::string(c.name) + ".bin")));
    }
    EXPECT_EQ(alone.taken, c.taken);
    EXPECT_EQ(alone.bytes, c.taken ? twin : std::string(bytes, '\0'));
  }
}

TEST_F(Chunked, OneThreadManyThreadsAndSmallBatchesGiveTheSameBytes) {
  const int threadsBefore = omp_get_max_threads();
  for (const char* name : {"edges3d_gzip_shuffle", "edges2d_plain", "rank4_gzip_shuffle",
                           "unwritten_fill_value", "one_chunk_shuffle_gzip",
                           "gzip_shuffle_fletcher32", "compound_native_layout",
                           "whole_rows_plain", "rank1_fletcher32", "growing_chunks"}) {
    SCOPED_TRACE(name);
    const std::string chunked = std::string("/") + name + "/chunked";
    ASSERT_EQ(fetch("layouts.h5", {std::string("/") + name + "/contiguous"}), 1);
    const QV_Node* twin = node(std::string("/") + name + "/contiguous");
    const std::string expected = nodeBytes(twin, valueBytes(twin));
    struct Run {
      int threads;
      std::size_t batchBytes;
    } runs[] = {{1, 32u << 20}, {1, 1}, {7, 32u << 20}, {7, 1}, {7, 700}, {16, 4096}};
    for (const Run& run : runs) {
      for (Opened opened : {Opened::ByDescriptor, Opened::InMemory}) {
        SCOPED_TRACE(run.threads);
        SCOPED_TRACE(run.batchBytes);
        SCOPED_TRACE(opened == Opened::InMemory ? "in memory" : "by descriptor");
        omp_set_num_threads(run.threads);
        Decoded alone = decodeAlone(path("layouts.h5"), chunked, run.batchBytes, opened);
        EXPECT_TRUE(alone.taken);
        EXPECT_EQ(alone.bytes, expected);
      }
    }
    omp_set_num_threads(threadsBefore);
  }
}

// A chunk the reader has proved damaged (its sum fails, it inflates short or
// long) fails the read: H5Dread would give bytes that are not in the file.
// The reason names the filter, the chunk's first element and the decoder's
// words: zlib's for bytes flipped inside a stream (which words depends on
// the stream the writer's zlib made, so only their start is fixed).
TEST_F(Chunked, AChunkProvedDamagedFailsTheRead) {
  struct Case {
    const char* name;
    std::string reason;
    bool whole;  // the reason is all of it, not just its start
  } cases[] = {
      {"flipped", "the gzip stream of chunk [16,16] is damaged (inflate: ", false},
      {"flipped_edge", "the gzip stream of chunk [48,48] is damaged (inflate: ", false},
      {"too_long", "the gzip stream of chunk [0,32] is damaged (it decodes to 2048 bytes, not 1024)",
       true},
      {"too_short", "the gzip stream of chunk [0,32] is damaged (it decodes to 512 bytes, not 1024)",
       true},
      {"flipped_summed",
       "the fletcher32 stream of chunk [16,48] is damaged (its checksum does not match its bytes)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string field = std::string("/") + c.name;
    Decoded alone = decodeAlone(path("damaged.h5"), field);
    EXPECT_EQ(alone.outcome, qv::ChunkRead::Damaged);
    EXPECT_EQ(alone.bytes, std::string(alone.bytes.size(), '\0'));
    clearLibraryMessages();
    EXPECT_EQ(fetch("damaged.h5", {field}), 0);
    const std::string rest = "Failed to read dataset\nError occured when trying to fill node '" +
                             field + "'\n";
    const std::size_t lineEnd = messages_.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string reason = messages_.substr(0, lineEnd);
    if (c.whole) {
      EXPECT_EQ(reason, c.reason);
    } else {
      EXPECT_EQ(reason.compare(0, c.reason.size(), c.reason), 0) << reason;
      EXPECT_EQ(reason.back(), ')') << reason;
    }
    EXPECT_EQ(messages_.substr(lineEnd + 1), rest);
    // Said as a reason, for a program to show without debugging.
    EXPECT_EQ(std::string(libraryReasons()), reason + "\n");
    EXPECT_EQ(node(field)->data, nullptr);
    EXPECT_EQ(node(field)->mark, MARK_SELECTED);
  }
}

// Files whose chunks are read where the index says they are: one after a
// user block, and two whose index was changed after writing, so that a
// chunk's address lies past the end of the file or at another chunk.
const char kIndexWriter[] = R"(
import struct, sys, h5py, numpy as np
out = sys.argv[1]
values = np.round(np.random.default_rng(3).normal(10.0, 3.0, size=(300, 70)), 2).astype("f4")
for name in ("userblock.h5", "for_writing.h5"):
    with h5py.File(out + "/" + name, "w", userblock_size=1024) as f:
        f.create_dataset("data", data=values, chunks=(64, 32), compression="gzip", shuffle=True)
values.tofile(out + "/userblock.bin")
with h5py.File(out + "/lying.h5", "w") as f:
    f.create_dataset("past_end", data=values, chunks=(64, 32), compression="gzip")
    f.create_dataset("elsewhere", data=values, chunks=(64, 32))
with h5py.File(out + "/lying.h5", "r") as f:
    past = f["past_end"].id.get_chunk_info(4).byte_offset
    first = f["elsewhere"].id.get_chunk_info(0).byte_offset
    second = f["elsewhere"].id.get_chunk_info(1).byte_offset
raw = bytearray(open(out + "/lying.h5", "rb").read())
for old, new in ((past, len(raw) - 10), (first, second)):
    mark = struct.pack("<Q", old)
    assert raw.count(mark) == 1
    at = raw.index(mark)
    raw[at:at + 8] = struct.pack("<Q", new)
open(out + "/lying.h5", "wb").write(raw)
with h5py.File(out + "/lying.h5", "r") as f:
    f["elsewhere"][...].tofile(out + "/elsewhere.bin")
)";

TEST_F(Chunked, ChunksReadWhereTheIndexSaysGiveWhatHdf5Gives) {
  qvtest::ScratchDir dir("chunk-places");
  qvtest::writeFile(dir.file("write.py"), kIndexWriter);
  qvtest::RunResult made = qvtest::run({qvtest::pythonPath(), dir.file("write.py"), dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    const char* file;
    const char* dataset;
    qv::ChunkRead outcome;
    const char* values;  // what h5py reads, when it can
  } cases[] = {
      {"userblock.h5", "/data", qv::ChunkRead::Read, "userblock.bin"},
      {"lying.h5", "/elsewhere", qv::ChunkRead::Read, "elsewhere.bin"},
      // The index sends the read past the end of the file: HDF5 reads it.
      {"lying.h5", "/past_end", qv::ChunkRead::NotRead, nullptr},
  };
  const int threadsBefore = omp_get_max_threads();
  for (const Case& c : cases) {
    const std::string expected = c.values != nullptr ? qvtest::readFile(dir.file(c.values)) : "";
    for (int threads : {1, 7}) {
      for (Opened opened : {Opened::ByDescriptor, Opened::InMemory}) {
        SCOPED_TRACE(c.dataset);
        SCOPED_TRACE(threads);
        SCOPED_TRACE(opened == Opened::InMemory ? "in memory" : "by descriptor");
        omp_set_num_threads(threads);
        Decoded alone = decodeAlone(dir.file(c.file), c.dataset, 32u << 20, opened);
        EXPECT_EQ(alone.outcome, c.outcome);
        EXPECT_EQ(alone.bytes, c.values != nullptr ? expected : std::string(alone.bytes.size(), '\0'));
      }
    }
  }
  omp_set_num_threads(threadsBefore);
}

// A file open for writing may hold written chunks in HDF5's cache only: the
// reader gives what H5Dread gives, the values just written.
TEST_F(Chunked, ChunksJustWrittenToAFileOpenForWritingAreReadAsWritten) {
  qvtest::ScratchDir dir("chunk-places");
  qvtest::writeFile(dir.file("write.py"), kIndexWriter);
  qvtest::RunResult made = qvtest::run({qvtest::pythonPath(), dir.file("write.py"), dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string expected = qvtest::readFile(dir.file("userblock.bin"));
  ASSERT_EQ(expected.size(), 300u * 70u * 4u);
  qv::Handle f = openFile(dir.file("for_writing.h5"), Opened::ForWriting);
  ASSERT_TRUE(f);
  {
    // The first 64 x 32 chunk, made all 1.5.
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(f.get(), "data", H5P_DEFAULT));
    qv::Handle space = qv::spaceHandle(H5Dget_space(dataset.get()));
    const hsize_t start[2] = {0, 0};
    const hsize_t count[2] = {64, 32};
    ASSERT_GE(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr), 0);
    qv::Handle memory = qv::spaceHandle(H5Screate_simple(2, count, nullptr));
    const std::vector<float> ones(64 * 32, 1.5f);
    ASSERT_GE(H5Dwrite(dataset.get(), H5T_NATIVE_FLOAT, memory.get(), space.get(), H5P_DEFAULT,
                       ones.data()),
              0);
    for (std::size_t row = 0; row < 64; ++row) {
      std::memcpy(&expected[row * 70 * 4], ones.data(), 32 * 4);
    }
  }
  Decoded alone = decodeOpen(f.get(), "/data", 32u << 20);
  EXPECT_EQ(alone.outcome, qv::ChunkRead::Read);
  EXPECT_EQ(alone.bytes, expected);
}

}  // namespace
