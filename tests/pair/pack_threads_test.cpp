// qvpack deflates on every core as it reads the data file in slabs: the
// file it stores does not depend on how many threads there are or on the
// memory budget, it is the file the whole-field writer makes of the same
// values, and every deflate block of its chunk inflates on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "nodes/nodes.h"
#include "pair_support.h"
#include "support/measured_bytes.h"
#include "write/write.h"

namespace {

const std::size_t kBlock = qv::codec::kDeflateBlockSize;

TEST(QvpackThreads, TheSameStoredChunkOnOneThreadAndOnMany) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"smaller than a block", 1000},
      {"exactly one block", kBlock},
      {"one byte over a block", kBlock + 1},
      {"several blocks", 5 * kBlock + 123},
  };
  qvtest::ScratchDir dir("pack-threads");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prefix = dir.file("field");
    qvtest::writeFile(prefix + ".info", pairtest::infoText("DATASET", "/x", "1", "uchar",
                                                           "[" + std::to_string(c.size) + "]"));
    qvtest::writeFile(prefix + ".data", qvtest::measuredBytes(c.size));
    std::string first;
    for (const char* threads : {"1", "3", "15"}) {
      SCOPED_TRACE(std::string("OMP_NUM_THREADS=") + threads);
      std::string output = dir.file(std::string("packed") + threads + ".h5");
      qvtest::RunResult packed =
          qvtest::run({"env", std::string("OMP_NUM_THREADS=") + threads,
                       qvtest::tool("qvpack"), "-i", prefix, "-o", output});
      EXPECT_EQ(packed.status, 0);
      EXPECT_EQ(packed.err, "");
      qvtest::RunResult stored = qvtest::runPython("pair/stored_chunks.py",
                                                   {output, "/x", prefix + ".data"});
      EXPECT_EQ(stored.status, 0) << stored.err;
      EXPECT_EQ(stored.out.substr(0, stored.out.find('\n')),
                "chunks=(" + std::to_string(c.size) + ",) gzip=6 values=same");
      if (first.empty()) first = stored.out;
      EXPECT_EQ(stored.out, first);
    }
  }
}

// The file the library's whole-field writer makes of one dataset /x with
// the values, at level.
void writeWholeField(const std::string& path, const char* format, std::size_t elementSize,
                     const std::vector<hsize_t>& extents, const std::string& values, int level) {
  QV_NodeList* list = createNodeList();
  ASSERT_NE(list, nullptr);
  std::strcpy(list->filename, path.c_str());
  QV_Node* node = createDatasetNode("/x");
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(setNodeArrayValue(node, elementSize, static_cast<int>(extents.size()),
                                extents.data(), values.data(), format, -1));
  ASSERT_TRUE(appendNode(list, node));
  EXPECT_EQ(writeNodeListToFile(list, level), 1);
  destroyNodeList(list);
}

// A field read in slabs of a few KiB (many slabs to a block) or of 64 KiB,
// or of the default budget, on one thread or seven, gives the whole-field
// writer's file byte for byte, and Python's zlib finds every block whole.
TEST(QvpackStream, TheStreamedFileIsTheWholeFieldFile) {
  struct Case {
    const char* name;
    const char* format;
    std::size_t elementSize;
    std::vector<hsize_t> extents;
    const char* level;
  };
  const Case cases[] = {
      {"bytes within a block", "uchar", 1, {1000}, "6"},
      {"floats over several blocks", "float", 4, {3, 250, 1500}, "6"},
      {"doubles ending inside a block at level 1", "double", 8, {2, 3, 70000}, "1"},
      {"shorts at level 9", "short", 2, {1, 600000}, "9"},
  };
  qvtest::ScratchDir dir("pack-stream");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t bytes = c.elementSize;
    std::string dims = "[";
    for (hsize_t e : c.extents) {
      bytes *= e;
      dims += (dims.size() > 1 ? "," : "") + std::to_string(e);
    }
    dims += "]";
    const std::string values = qvtest::measuredBytes(bytes, 7);
    const std::string prefix = dir.file("field");
    qvtest::writeFile(prefix + ".info",
                      pairtest::infoText("DATASET", "/x", std::to_string(c.elementSize), c.format,
                                         dims));
    qvtest::writeFile(prefix + ".data", values);
    writeWholeField(dir.file("whole.h5"), c.format, c.elementSize, c.extents, values,
                    std::stoi(c.level));
    const std::string whole = qvtest::readFile(dir.file("whole.h5"));
    ASSERT_FALSE(whole.empty());
    for (const char* budget : {"4K", "64K", "256M"}) {
      for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(std::string("QV_MEMORY_BUDGET=") + budget + " OMP_NUM_THREADS=" + threads);
        std::string output = dir.file("packed.h5");
        qvtest::RunResult packed = qvtest::run(
            {"env", std::string("QV_MEMORY_BUDGET=") + budget,
             std::string("OMP_NUM_THREADS=") + threads, qvtest::tool("qvpack"), "-z", c.level,
             "-i", prefix, "-o", output});
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(packed.err, "");
        EXPECT_TRUE(qvtest::readFile(output) == whole);
      }
    }
    qvtest::RunResult blocks = qvtest::runPython(
        "pair/independent_blocks.py",
        {dir.file("packed.h5"), "/x", prefix + ".data", std::to_string(kBlock)});
    EXPECT_EQ(blocks.status, 0) << blocks.out << blocks.err;
    EXPECT_EQ(blocks.out, "chunks=1 blocks=" + std::to_string((bytes + kBlock - 1) / kBlock) +
                              " independent values=same\n");
  }
}

}  // namespace
