// qvpack deflates on every core, and the file it stores does not depend on
// how many there are.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec.h"
#include "pair_support.h"
#include "support/measured_bytes.h"

namespace {

TEST(QvpackThreads, TheSameStoredChunkOnOneThreadAndOnMany) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const std::size_t block = qv::codec::kDeflateBlockSize;
  const Case cases[] = {
      {"smaller than a block", 1000},
      {"exactly one block", block},
      {"one byte over a block", block + 1},
      {"several blocks", 5 * block + 123},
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

}  // namespace
