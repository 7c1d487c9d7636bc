// Slabs of a dataset: the chunk reader and HDF5's hyperslab read give what
// h5py's slicing gives, for every layout; a slab that does not fit the
// dataset is refused; no handle stays open.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "qvcore.hpp"
#include "fixtures/userblock_fields.h"
#include "read/chunked_fixtures.h"
#include "read/number_lists.h"
#include "read/read.h"
#include "read/stored_chunks.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

using qvtest::numbers;

struct Slab {
  std::string field;
  std::vector<hsize_t> start;
  std::vector<hsize_t> count;
  std::string expected;  // h5py's bytes
};

std::vector<Slab> listedSlabs() {
  std::vector<Slab> slabs;
  std::ifstream in(qvtest::chunkedDir() + "/slabs.txt");
  std::string name, start, count, file;
  while (in >> name >> start >> count >> file) {
    slabs.push_back({name, numbers(start), numbers(count),
                     qvtest::readFile(qvtest::chunkedDir() + "/" + file)});
  }
  return slabs;
}

std::string layouts() { return qvtest::chunkedDir() + "/layouts.h5"; }

// The slab of file as readSlabFromFile reads it, or "failed".
std::string readSlab(const std::string& file, const std::string& field,
                     const std::vector<hsize_t>& start, const std::vector<hsize_t>& count,
                     std::size_t bytes) {
  std::string buffer(bytes, '\x5a');  // not zero: every byte must be written
  if (!readSlabFromFile(file.c_str(), field.c_str(), static_cast<int>(count.size()),
                        start.data(), count.data(), buffer.data(), bytes)) {
    return "failed";
  }
  return buffer;
}

// The slab of file as readDatasetSlabWithin reads it with budget, or "failed".
std::string readSlabWithin(const std::string& file, const std::string& field,
                           const std::vector<hsize_t>& start, const std::vector<hsize_t>& count,
                           std::size_t bytes, std::size_t budget) {
  std::string buffer(bytes, '\x5a');
  qv::Handle f = qv::fileHandle(openDataFile(file.c_str(), "r"));
  if (!readDatasetSlabWithin(f.get(), field.c_str(), static_cast<int>(count.size()),
                             start.data(), count.data(), buffer.data(), bytes, budget)) {
    return "failed";
  }
  return buffer;
}

// The slab of file as the chunk reader alone reads it, or "not taken".
std::string decodeSlab(const std::string& file, const std::string& field,
                       const std::vector<hsize_t>& start, const std::vector<hsize_t>& count,
                       std::size_t bytes) {
  qv::Handle f = qv::fileHandle(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  qv::Handle dataset = qv::datasetHandle(H5Dopen2(f.get(), field.c_str(), H5P_DEFAULT));
  qv::Handle stored = qv::typeHandle(H5Dget_type(dataset.get()));
  qv::Handle native = qv::typeHandle(makeNativeType(stored.get()));
  std::string buffer(bytes, '\x5a');
  // Small batches: many batches to a slab.
  if (qv::readStoredChunks(dataset.get(), native.get(), buffer.data(), bytes, 1000,
                           start.data(), count.data()) != qv::ChunkRead::Read) {
    return "not taken";
  }
  return buffer;
}

class Slabs : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    ASSERT_FALSE(qvtest::chunkedDir().empty());
  }
  void TearDown() override {
    setDebugLevel(0);
    EXPECT_TRUE(openAtStart_.same());
  }
  qvtest::OpenObjects openAtStart_;
};

TEST_F(Slabs, EverySlabReadsAsH5pySlicesItOnOneAndManyThreadsWhateverTheBudget) {
  const std::vector<Slab> slabs = listedSlabs();
  ASSERT_GT(slabs.size(), 100u);
  const int threadsBefore = omp_get_max_threads();
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    for (const Slab& slab : slabs) {
      SCOPED_TRACE(slab.field + " " + std::to_string(threads) + " threads, slab of " +
                   std::to_string(slab.expected.size()) + " bytes");
      for (const char* twin : {"/chunked", "/contiguous"}) {
        SCOPED_TRACE(twin);
        EXPECT_EQ(readSlab(layouts(), "/" + slab.field + twin, slab.start, slab.count,
                           slab.expected.size()),
                  slab.expected);
        // Within budgets of less than a chunk (each chunk a batch of its
        // own), a few chunks, and the default.
        for (std::size_t budget : {std::size_t{1}, std::size_t{4096}, std::size_t{0}}) {
          SCOPED_TRACE("budget " + std::to_string(budget));
          EXPECT_EQ(readSlabWithin(layouts(), "/" + slab.field + twin, slab.start, slab.count,
                                   slab.expected.size(), budget),
                    slab.expected);
        }
      }
      // All but these are the chunk reader's own (a shuffle after deflate
      // leaves the stored size of the shuffled bytes unknown).
      const bool taken = slab.field != "scaleoffset" && slab.field != "big_endian" &&
                         slab.field != "gzip_then_shuffle";
      EXPECT_EQ(decodeSlab(layouts(), "/" + slab.field + "/chunked", slab.start, slab.count,
                           slab.expected.size()),
                taken ? slab.expected : "not taken");
    }
  }
  omp_set_num_threads(threadsBefore);
}

// Fields after user blocks of 512 B to 64 KiB, chunked with each native
// filter and contiguous: the slab calls, and the chunk reader alone, read
// what h5py reads, whichever place this release counts chunk addresses from.
TEST_F(Slabs, FieldsAfterAUserBlockReadAsH5pyReadsThem) {
  const std::vector<qvtest::UserblockSlab> slabs = qvtest::userblockSlabs();
  ASSERT_EQ(slabs.size(), 4u * 8u * 3u);
  // Many threads: the workers read the stored chunks by address.
  const int threadsBefore = omp_get_max_threads();
  omp_set_num_threads(7);
  for (const qvtest::UserblockSlab& slab : slabs) {
    SCOPED_TRACE(slab.file + " " + slab.field + " " + slab.start + " " + slab.count);
    const std::string field = "/" + slab.field;
    const std::vector<hsize_t> start = numbers(slab.start);
    const std::vector<hsize_t> count = numbers(slab.count);
    const std::size_t bytes = slab.expected.size();
    EXPECT_EQ(readSlab(slab.file, field, start, count, bytes), slab.expected);
    // Within a budget of a few chunks' rows.
    EXPECT_EQ(readSlabWithin(slab.file, field, start, count, bytes, 4096), slab.expected);
    if (slab.field != "contiguous") {
      EXPECT_EQ(decodeSlab(slab.file, field, start, count, bytes), slab.expected);
    }
  }
  omp_set_num_threads(threadsBefore);
}

// Every byte a stream gives, appended; pieces counts the pieces taken,
// calls every call of the sink.
struct Collected {
  std::string bytes;
  int pieces = 0;
  int calls = 0;
  int stopAfter = -1;  // the sink refuses the piece after this many
};
int collect(const void* data, size_t bytes, void* context) {
  auto* collected = static_cast<Collected*>(context);
  ++collected->calls;
  if (collected->pieces == collected->stopAfter) return 0;
  collected->bytes.append(static_cast<const char*>(data), bytes);
  ++collected->pieces;
  return 1;
}

// The stream of the slab (whole dataset when start is empty) with budget,
// or "failed".
Collected streamSlab(const std::string& field, const std::vector<hsize_t>& start,
                     const std::vector<hsize_t>& count, std::size_t budget,
                     int stopAfter = -1) {
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  qv::Handle f = qv::fileHandle(openDataFile(file.c_str(), "r"));
  Collected collected;
  collected.stopAfter = stopAfter;
  if (!streamDatasetSlabs(f.get(), field.c_str(), static_cast<int>(count.size()),
                          start.empty() ? nullptr : start.data(),
                          start.empty() ? nullptr : count.data(), budget, collect, &collected)) {
    collected.bytes = "failed";
  }
  return collected;
}

TEST_F(Slabs, AStreamGivesTheSlabsBytesWhateverItsBudgetAndThreads) {
  const std::vector<Slab> slabs = listedSlabs();
  const int threadsBefore = omp_get_max_threads();
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    for (std::size_t budget : {std::size_t{256}, std::size_t{4096}, std::size_t{0}}) {
      for (const Slab& slab : slabs) {
        SCOPED_TRACE(slab.field + " " + std::to_string(threads) + " threads, budget " +
                     std::to_string(budget) + ", slab of " +
                     std::to_string(slab.expected.size()) + " bytes");
        for (const char* twin : {"/chunked", "/contiguous"}) {
          SCOPED_TRACE(twin);
          Collected got = streamSlab("/" + slab.field + twin, slab.start, slab.count, budget);
          EXPECT_EQ(got.bytes, slab.expected);
          if (budget == 0) {
            EXPECT_EQ(got.pieces, 1);
          }
        }
      }
    }
  }
  omp_set_num_threads(threadsBefore);
}

TEST_F(Slabs, AStreamOfTheWholeFieldComesInManyPiecesUnderATinyBudget) {
  // 50 x 37 doubles in chunks of 16 x 8: a budget of 4 KiB gives slabs of
  // at most 1 KiB, three rows of 296 bytes (the chunk, 1 KiB, fits).
  const std::string expected = qvtest::readFile(qvtest::chunkedDir() + "/edges2d_plain.bin");
  Collected whole = streamSlab("/edges2d_plain/chunked", {}, {0, 0}, 4096);
  EXPECT_EQ(whole.bytes, expected);
  EXPECT_EQ(whole.pieces, 17);
  // A chunk larger than a slab is inflated from the file into the slab
  // buffers: the field comes in full slabs of 1 KiB and the rest.
  const std::string oneChunk = qvtest::readFile(qvtest::chunkedDir() + "/one_chunk_gzip.bin");
  Collected big = streamSlab("/one_chunk_gzip/chunked", {}, {0, 0}, 4096);
  EXPECT_EQ(big.bytes, oneChunk);
  EXPECT_EQ(big.pieces, static_cast<int>((oneChunk.size() + 1023) / 1024));
  // A sink that refuses, at the first, a middle or the last slab, ends the
  // stream there: it is not called again, and the stream fails.
  const int chunkPieces = big.pieces;
  for (int stopAfter : {0, 3, 8, 16}) {
    SCOPED_TRACE("the sink refuses after " + std::to_string(stopAfter) + " pieces");
    Collected stopped = streamSlab("/edges2d_plain/chunked", {}, {0, 0}, 4096, stopAfter);
    EXPECT_EQ(stopped.bytes, "failed");
    EXPECT_EQ(stopped.pieces, stopAfter);
    EXPECT_EQ(stopped.calls, stopAfter + 1);
  }
  for (int stopAfter : {0, 3, chunkPieces - 1}) {
    SCOPED_TRACE("inside a chunk, the sink refuses after " + std::to_string(stopAfter));
    Collected stopped = streamSlab("/one_chunk_gzip/chunked", {}, {0, 0}, 4096, stopAfter);
    EXPECT_EQ(stopped.bytes, "failed");
    EXPECT_EQ(stopped.pieces, stopAfter);
    EXPECT_EQ(stopped.calls, stopAfter + 1);
  }
  EXPECT_EQ(streamSlab("/edges2d_plain/chunked", {0, 0}, {51, 1}, 4096).bytes, "failed");
  EXPECT_EQ(streamSlab("/edges2d_plain/chunked", {}, {0}, 4096).bytes, "failed");
}

TEST_F(Slabs, TheBudgetComesFromTheEnvironmentWhereSet) {
  struct Case {
    const char* value;
    std::size_t budget;
  } cases[] = {{nullptr, 256u << 20}, {"1000", 1000},      {"64K", 64u << 10},
               {"3M", 3u << 20},      {"2G", 2ull << 30},  {"", 256u << 20},
               {"-5", 256u << 20},    {"12Q", 256u << 20}, {"0", 256u << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("QV_MEMORY_BUDGET");
    } else {
      setenv("QV_MEMORY_BUDGET", c.value, 1);
    }
    EXPECT_EQ(streamBudget(), c.budget);
  }
  unsetenv("QV_MEMORY_BUDGET");
}

TEST_F(Slabs, ASlabOfAChunkLargerThanTheBudgetAllowsIsInflatedInPieces) {
  // 64 x 48 floats in one deflated chunk (12 KiB): a budget of 4 KiB makes
  // slabs of 1 KiB, so the chunk is inflated from the file in pieces into
  // the caller's buffer; the default reads it whole.
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  const std::string whole = qvtest::readFile(qvtest::chunkedDir() + "/one_chunk_gzip.bin");
  const std::size_t row = 48 * 4;
  struct Case {
    hsize_t first;
    hsize_t rows;
  } cases[] = {{0, 64}, {20, 3}, {63, 1}};
  for (const char* budget : {"4K", "256M"}) {
    setenv("QV_MEMORY_BUDGET", budget, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(budget) + ", rows from " + std::to_string(c.first));
      const hsize_t start[2] = {c.first, 0};
      const hsize_t count[2] = {c.rows, 48};
      std::string got(c.rows * row, '\0');
      EXPECT_EQ(readSlabFromFile(file.c_str(), "/one_chunk_gzip/chunked", 2, start, count,
                                 &got[0], got.size()),
                1);
      EXPECT_EQ(got, whole.substr(c.first * row, c.rows * row));
    }
  }
  unsetenv("QV_MEMORY_BUDGET");
}

// The fields of make_block_streams.py: 1280 x 1024 floats in one deflated
// chunk of 5 MiB, made once for the test program.
const std::string& blockStreamsDir() {
  static qvtest::ScratchDir dir("slab-block-streams");
  static const std::string made = qvtest::makeFixturesIn(dir, "pair/make_block_streams.py");
  return made;
}

TEST_F(Slabs, AChunkInflatedAfreshHandsNoByteOnTwiceAndOneThatInflatesTooLongIsRefused) {
  // Under these budgets the chunk is inflated from the file in windows (of
  // half the budget, some ending inside a block) into slab buffers; a block
  // of another size than the first sends the stream back to its start on
  // one thread once slabs before it were handed on.
  ASSERT_FALSE(blockStreamsDir().empty());
  const std::string file = blockStreamsDir() + "/streams.h5";
  struct Case {
    const char* field;
    bool reads;  // as h5py reads it; else refused
  } cases[] = {{"odd_early", true}, {"odd", true},  {"odd_late", true}, {"uneven", true},
               {"plain", true},     {"sync", true}, {"long", false},    {"long_plain", false}};
  struct Rows {
    hsize_t first;
    hsize_t count;
  } slabs[] = {{0, 1280}, {100, 700}, {1279, 1}};
  const std::size_t row = 1024 * 4;
  const int threadsBefore = omp_get_max_threads();
  for (const char* budget : {"64K", "1M", "3M"}) {
    setenv("QV_MEMORY_BUDGET", budget, 1);
    const std::size_t budgetBytes = streamBudget();
    for (int threads : {1, 7}) {
      omp_set_num_threads(threads);
      for (const Case& c : cases) {
        const std::string whole =
            c.reads ? qvtest::readFile(blockStreamsDir() + "/" + c.field + ".bin") : "";
        for (const Rows& rows : slabs) {
          SCOPED_TRACE(std::string(c.field) + ", budget " + budget + ", " +
                       std::to_string(threads) + " threads, rows from " +
                       std::to_string(rows.first));
          qv::Handle f = qv::fileHandle(openDataFile(file.c_str(), "r"));
          const hsize_t start[2] = {rows.first, 0};
          const hsize_t count[2] = {rows.count, 1024};
          std::string got(rows.count * row, '\x5a');
          const int read = readDatasetSlabWithin(f.get(), (std::string("/") + c.field).c_str(),
                                                 2, start, count, got.data(), got.size(),
                                                 budgetBytes);
          EXPECT_EQ(read, c.reads ? 1 : 0);
          if (c.reads) {
            EXPECT_TRUE(got == whole.substr(rows.first * row, rows.count * row));
          }
        }
      }
    }
  }
  omp_set_num_threads(threadsBefore);
  unsetenv("QV_MEMORY_BUDGET");
}

TEST_F(Slabs, ASlabThatDoesNotFitIsRefusedAndSaysWhy) {
  const std::string field = "/edges2d_plain/chunked";  // 50 x 37 doubles
  struct Case {
    const char* name;
    std::vector<hsize_t> start;
    std::vector<hsize_t> count;
    std::size_t bytes;
    std::string message;
  } cases[] = {
      {"past the end", {40, 0}, {11, 37}, 11 * 37 * 8,
       "The slab lies outside the extents of " + field + "\n"},
      {"start outside", {50, 0}, {1, 1}, 8, "The slab lies outside the extents of " + field + "\n"},
      {"zero count", {0, 0}, {0, 5}, 0, "The slab lies outside the extents of " + field + "\n"},
      {"rank too small", {0}, {5}, 40, field + " has rank 2, the slab 1\n"},
      {"rank too large", {0, 0, 0}, {1, 1, 1}, 8, field + " has rank 2, the slab 3\n"},
      {"buffer too small", {0, 0}, {2, 2}, 31, ""},
      {"buffer too large", {0, 0}, {2, 2}, 33, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    setDebugLevel(1);
    std::string said = qvtest::captureStderr(
        [&] { result = readSlab(layouts(), field, c.start, c.count, c.bytes); });
    setDebugLevel(0);
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(said, c.message);
    EXPECT_EQ(readSlabWithin(layouts(), field, c.start, c.count, c.bytes, 4096), "failed");
  }
  EXPECT_EQ(readSlab(layouts(), "/no_such_field", {0}, {1}, 8), "failed");
  EXPECT_EQ(readSlabWithin(layouts(), "/no_such_field", {0}, {1}, 8, 4096), "failed");
}

TEST_F(Slabs, TheCxxFaceReadsSlabsOfItsOwnTypeOnly) {
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  std::vector<int> slab = qv::readSlab<int>(file, "/whole_rows_gzip/chunked", {5, 30}, {2, 3});
  // The field counts up from -120, modulo 251, over 40 x 33 values.
  std::vector<int> expected;
  for (int row : {5, 6}) {
    for (int col : {30, 31, 32}) expected.push_back((row * 33 + col) % 251 - 120);
  }
  EXPECT_EQ(slab, expected);
  EXPECT_THROW(qv::readSlab<float>(file, "/whole_rows_gzip/chunked", {0, 0}, {1, 1}), qv::Error);
  EXPECT_THROW(qv::readSlab<int>(file, "/whole_rows_gzip/chunked", {0, 40}, {1, 1}), qv::Error);
  EXPECT_THROW(qv::readSlab<int>(file, "/whole_rows_gzip/chunked", {0}, {1, 1}), qv::Error);

  // And writes them: a slab written is the slab read.
  qvtest::ScratchDir dir("cxx-slabs");
  const std::string written = dir.file("written.h5");
  {
    qv::Handle out = qv::fileHandle(createDataFile(written.c_str()));
    const hsize_t extents[2] = {4, 3};
    qv::Handle grid = qv::datasetHandle(
        writeDataset(out.get(), H5T_NATIVE_INT, "/grid", 2, extents, nullptr, 0));
    qv::writeSlab<int>(grid.get(), {1, 1}, {2, 2}, {5, 6, 7, 8});
    EXPECT_THROW(qv::writeSlab<int>(grid.get(), {3, 2}, {2, 2}, {5, 6, 7, 8}), qv::Error);
    EXPECT_THROW(qv::writeSlab<int>(grid.get(), {0, 0}, {2, 2}, {5, 6, 7}), qv::Error);
  }
  EXPECT_EQ(qv::readSlab<int>(written, "/grid", {0, 0}, {4, 3}),
            (std::vector<int>{0, 0, 0, 0, 5, 6, 0, 7, 8, 0, 0, 0}));
}

}  // namespace

namespace {

TEST_F(Slabs, DescribingANodeGivesAllAFetchGivesButTheValues) {
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  for (const char* name : {"/edges3d_gzip_shuffle/chunked", "/compound_native_layout/chunked",
                           "/fixed_strings/contiguous", "/rank1_gzip/contiguous"}) {
    SCOPED_TRACE(name);
    QV_NodeList* described = scanFile(file.c_str());
    QV_NodeList* fetched = scanFile(file.c_str());
    ASSERT_EQ(markNodeForFetch(described, name), 1);
    ASSERT_EQ(markNodeForFetch(fetched, name), 1);
    ASSERT_EQ(describeMarkedNodes(described), 1);
    ASSERT_EQ(fetchMarkedNodeData(fetched), 1);
    const QV_Node* a = findNode(described, name);
    const QV_Node* b = findNode(fetched, name);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_NE(b->data, nullptr);
    EXPECT_STREQ(a->format, b->format);
    EXPECT_EQ(a->elementSize, b->elementSize);
    EXPECT_EQ(a->ndims, b->ndims);
    EXPECT_EQ(std::memcmp(a->dims, b->dims, sizeof a->dims), 0);
    EXPECT_GT(H5Tequal(a->typeId, b->typeId), 0);
    EXPECT_EQ(a->mark, MARK_NONE);
    EXPECT_EQ(a->compoundDescription == nullptr, b->compoundDescription == nullptr);
    destroyNodeList(described);
    destroyNodeList(fetched);
  }
}

}  // namespace
