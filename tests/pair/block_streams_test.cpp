// Fields whose chunks are zlib streams made block by block by Python's
// zlib (make_block_streams.py): qvunpack gives h5py's values of each with
// the default budget (the chunk inflated whole, its independent blocks on
// every thread) and with budgets small enough that the chunk is inflated
// from the file in windows, on one thread and many; a stream h5py cannot
// read, or one that inflates to more than its chunk, fails the same way
// under every budget, leaving no files.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "pair_support.h"

namespace {

using qvtest::fileExists;
using qvtest::readFile;

qvtest::RunResult unpack(const std::string& budget, const std::string& threads,
                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"env", "QV_MEMORY_BUDGET=" + budget,
                                   "OMP_NUM_THREADS=" + threads, qvtest::tool("qvunpack")};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::run(argv);
}

const std::regex kRefused(
    "(the gzip stream of chunk \\[[0-9,]+\\] is damaged \\([^\n]+\\)\n)?Failed to fetch data\n");

TEST(BlockStreams, EveryBudgetGivesH5pysValuesOrFailsAsH5pyDoes) {
  qvtest::ScratchDir dir("block-streams");
  qvtest::RunResult made = qvtest::runPython("pair/make_block_streams.py", {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = dir.file("streams.h5");
  struct Case {
    const char* field;
    bool reads;    // h5py reads it (and it inflates to its chunk's size)
    bool threads;  // read on 1, 2 and 15 threads, not just 1 and 7
  } cases[] = {
      {"full", true, false},         {"sync", true, false},         {"plain", true, false},
      {"dictionary", true, false},   {"fake", true, false},         {"uneven", true, false},
      {"gzip", true, false},         {"edges", true, false},        {"never", true, false},
      {"stack", true, false},        {"odd_early", true, false},    {"odd", true, false},
      {"odd_late", true, false},     {"adler", false, false},       {"cut", false, false},
      {"early", false, false},       {"long", false, false},        {"long_plain", false, false},
      {"marker", true, true},        {"marker_again", true, true},  {"marker_inner", true, true},
      {"codes286", true, false},     {"codes287", false, false},    {"codes288", false, false},
      {"distances31", false, false}, {"distances32", false, false}, {"grid", true, false},
  };
  const std::vector<std::string> fewThreads = {"1", "7"};
  const std::vector<std::string> manyThreads = {"1", "2", "15"};
  for (const Case& c : cases) {
    const std::string field = c.field;
    ASSERT_EQ(fileExists(dir.file(field + ".bin")), c.reads) << field;
    // 4K and 64K: windows too small for a block (one thread); 1M and 3M:
    // windows of several blocks, whose edges fall inside blocks, and slab
    // buffers handed on before an odd block sends the stream back to its
    // start; 256M: the chunk whole.
    for (const char* budget : {"4K", "64K", "1M", "3M", "256M"}) {
      for (const std::string& threads : c.threads ? manyThreads : fewThreads) {
        SCOPED_TRACE(field + " budget " + budget + ", threads " + threads);
        const std::string out = dir.file(field + budget + threads);
        qvtest::RunResult result =
            unpack(budget, threads, {"-i", file, "-o", out, "-f", "/" + field});
        if (c.reads) {
          EXPECT_EQ(result.status, 0) << result.err;
          EXPECT_EQ(result.err, "");
          EXPECT_TRUE(readFile(out + ".data") == readFile(dir.file(field + ".bin")));
        } else {
          EXPECT_EQ(result.status, 1);
          // Read whole, the chunk's decoder says why before the program's
          // line; the large-chunk stream gives the program's line alone.
          EXPECT_TRUE(std::regex_match(result.err, kRefused)) << result.err;
          EXPECT_FALSE(fileExists(out + ".data"));
          EXPECT_FALSE(fileExists(out + ".info"));
        }
      }
    }
  }
}

// Slabs whose rows lie inside one chunk, or span chunks: the chunks are
// inflated and the rows outside the slab passed over.
TEST(BlockStreams, ASlabOfRowsInsideLargeChunksIsH5pysSlice) {
  qvtest::ScratchDir dir("block-stream-slabs");
  qvtest::RunResult made = qvtest::runPython("pair/make_block_streams.py", {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = dir.file("streams.h5");
  struct Case {
    const char* field;
    long first;
    long rows;
  } cases[] = {{"full", 300, 7}, {"full", 0, 1280}, {"edges", 380, 10}, {"edges", 999, 1},
               {"edges", 0, 1000}, {"fake", 1279, 1}};
  for (const Case& c : cases) {
    const std::string field = c.field;
    const std::string whole = readFile(dir.file(field + ".bin"));
    const std::size_t row = 1024 * 4;
    for (const char* budget : {"64K", "3M", "256M"}) {
      SCOPED_TRACE(field + " rows from " + std::to_string(c.first) + ", budget " + budget);
      const std::string out = dir.file("out");
      qvtest::RunResult result =
          unpack(budget, "7", {"-i", file, "-o", out, "-f", "/" + field, "-s",
                               std::to_string(c.first) + ",0", "-c",
                               std::to_string(c.rows) + ",1024"});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(readFile(out + ".data") ==
                  whole.substr(static_cast<std::size_t>(c.first) * row,
                               static_cast<std::size_t>(c.rows) * row));
    }
  }
}

// Slabs that pass chunk borders along both dimensions, of chunks larger
// than a slab buffer under the smaller budgets: the same values as h5py's
// under every budget.
TEST(BlockStreams, SlabsAcrossChunksAlongBothDimensionsAreH5pysSlices) {
  qvtest::ScratchDir dir("block-stream-grid");
  qvtest::RunResult made = qvtest::runPython("pair/make_block_streams.py", {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = dir.file("streams.h5");
  const std::string whole = readFile(dir.file("grid.bin"));
  const std::size_t columns = 1024;
  struct Case {
    long row, column, rows, columns;
  } cases[] = {{300, 350, 200, 500}, {0, 399, 1000, 2}, {383, 0, 2, 1024},
               {0, 0, 1000, 1024}, {767, 799, 233, 225}, {10, 380, 1, 50}};
  for (const Case& c : cases) {
    std::string expected;
    for (long r = c.row; r < c.row + c.rows; ++r) {
      expected += whole.substr((static_cast<std::size_t>(r) * columns + c.column) * 4,
                               static_cast<std::size_t>(c.columns) * 4);
    }
    for (const char* budget : {"64K", "1M", "256M"}) {
      SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + " + " +
                   std::to_string(c.rows) + "," + std::to_string(c.columns) + ", budget " +
                   budget);
      const std::string out = dir.file("out");
      qvtest::RunResult result = unpack(
          budget, "7",
          {"-i", file, "-o", out, "-f", "/grid", "-s",
           std::to_string(c.row) + "," + std::to_string(c.column), "-c",
           std::to_string(c.rows) + "," + std::to_string(c.columns)});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(readFile(out + ".data") == expected);
    }
  }
}

// qvpack's one chunk of a 320 MiB field: a row, a column, a point series
// and a box inside it are read with the chunk inflated in windows, within
// a memory limit (where this build has one) just above the budget.
TEST(BlockStreams, SlabsOfAnyShapeInsideOneLargeChunkStayWithinTheLimit) {
  qvtest::ScratchDir dir("block-stream-one-chunk");
  qvtest::RunResult made =
      qvtest::runPython("pair/slabs_of_one_chunk.py", {"make", dir.file("field")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = dir.file("packed.h5");
  qvtest::RunResult packed =
      qvtest::run({qvtest::tool("qvpack"), "-i", dir.file("field"), "-o", file});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::remove(dir.file("field.data").c_str());
  struct Case {
    const char* name;
    const char* start;
    const char* count;
  } cases[] = {
      {"row", "3,500,0", "1,1,8192"},
      {"column", "3,0,100", "1,1000,1"},
      {"point series", "0,999,8191", "40,1,1"},
      {"box", "5,10,20", "3,50,70"},
      {"plane", "39,0,0", "1,1000,8192"},
  };
  std::vector<std::string> checks{"check", file};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(std::string("slab-") + c.name);
    std::vector<std::string> argv{"env", "QV_MEMORY_BUDGET=16M", "OMP_NUM_THREADS=2"};
    if (QV_MEMORY_LIMIT_BUILT) argv.push_back("QV_MEMORY_LIMIT=192");
    argv.insert(argv.end(), {qvtest::tool("qvunpack"), "-i", file, "-o", out, "-f", "/x", "-s",
                             c.start, "-c", c.count});
    qvtest::RunResult result = qvtest::run(argv);
    EXPECT_FALSE(result.signaled);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    checks.insert(checks.end(), {out, c.start, c.count});
  }
  qvtest::RunResult checked = qvtest::runPython("pair/slabs_of_one_chunk.py", checks);
  ASSERT_EQ(checked.status, 0) << checked.err;
  std::string expected;
  for (const Case& c : cases) expected += dir.file(std::string("slab-") + c.name) + " same\n";
  EXPECT_EQ(checked.out, expected);
}

// A quick look at one plane of a stack in one chunk: the same picture and
// line whatever the budget and the threads.
TEST(BlockStreams, AQuickLookAtAPlaneOfOneLargeChunkIsTheSameUnderEveryBudget) {
  qvtest::ScratchDir dir("block-stream-look");
  qvtest::RunResult made = qvtest::runPython("pair/make_block_streams.py", {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = dir.file("streams.h5");
  const std::string png = dir.file("look.png");
  auto look = [&](const std::string& budget, const std::string& threads) {
    return qvtest::run({"env", "QV_MEMORY_BUDGET=" + budget, "OMP_NUM_THREADS=" + threads,
                        qvtest::tool("qvlook"), "-i", file, "-f", "/stack", "-p", "2", "-o",
                        png});
  };
  const qvtest::RunResult expected = look("256M", "1");
  ASSERT_EQ(expected.status, 0) << expected.err;
  const std::string picture = readFile(png);
  for (const char* budget : {"4K", "3M"}) {
    for (const char* threads : {"1", "7"}) {
      SCOPED_TRACE(std::string("budget ") + budget + ", threads " + threads);
      const qvtest::RunResult result = look(budget, threads);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, expected.out);
      EXPECT_TRUE(readFile(png) == picture);
    }
  }
}

}  // namespace
