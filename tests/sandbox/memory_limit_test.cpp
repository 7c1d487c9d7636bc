// Files that declare far more data than they hold: under a small memory
// limit the reading programs end with the limit's line and status 1, never
// killed by the system without a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

const std::string& bombDir() {
  static qvtest::ScratchDir dir("memory-bombs");
  static const std::string made = qvtest::makeFixturesIn(dir, "sandbox/make_memory_bombs.py");
  return made;
}

TEST(MemoryLimit, DeclaredDataBeyondTheLimitEndsWithItsLine) {
  if (!QV_MEMORY_LIMIT_BUILT) GTEST_SKIP() << "this build has no memory limit";
  ASSERT_FALSE(bombDir().empty());
  // Strings are read whole (their length is the longest one's), so the
  // shared heap object is copied for every string.
  for (const char* program : {"qvunpack", "qvlook"}) {
    SCOPED_TRACE(program);
    const std::string path = qvtest::tool(program);
    qvtest::RunResult r = qvtest::run(
        {"env", "QV_MEMORY_LIMIT=256", path, "-i", "shared.h5", "-o", "out", "-f", "/big"},
        bombDir());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to fetch data\n" + path +
                         ": reading 'shared.h5' needs more memory than the limit of 256 MiB; "
                         "QV_MEMORY_LIMIT=MiB sets another (0: none)\n");
    EXPECT_EQ(qvtest::namesIn(bombDir()),
              (std::set<std::string>{"unwritten.h5", "deflated.h5", "shared.h5"}));
  }
}

// Numbers are streamed, a chunk of 64 MiB at a time: a part of a field far
// larger than the limit, itself larger than the limit (parts of four
// chunks, 280 MB), is exported within it, and qvlook refuses a field of
// rank 1 before it reads any value.
TEST(MemoryLimit, StreamedFieldsStayWithinIt) {
  if (!QV_MEMORY_LIMIT_BUILT) GTEST_SKIP() << "this build has no memory limit";
  ASSERT_FALSE(bombDir().empty());
  for (const char* file : {"unwritten.h5", "deflated.h5"}) {
    SCOPED_TRACE(file);
    qvtest::RunResult r = qvtest::run(
        // Two worker threads: every thread's stack counts against the limit.
        {"env", "QV_MEMORY_LIMIT=256", "QV_MEMORY_BUDGET=16M", "OMP_NUM_THREADS=2",
         qvtest::tool("qvunpack"), "-i",
         file, "-o", "out", "-f", "/big", "-s", "8000000", "-c", "70000000"},
        bombDir());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string data = qvtest::readFile(bombDir() + "/out.data");
    EXPECT_EQ(data.size(), 280000000u);
    EXPECT_EQ(data.find_first_not_of('\0'), std::string::npos);
    std::remove((bombDir() + "/out.data").c_str());
    std::remove((bombDir() + "/out.info").c_str());
    qvtest::RunResult look = qvtest::run({"env", "QV_MEMORY_LIMIT=256", qvtest::tool("qvlook"),
                                          "-i", file, "-o", "out.png", "-f", "/big"},
                                         bombDir());
    EXPECT_EQ(look.status, 1);
    EXPECT_EQ(look.err, "Specified field '/big' has rank 1; a picture needs rank 2, 3 or 4.\n");
  }
  EXPECT_EQ(qvtest::namesIn(bombDir()),
            (std::set<std::string>{"unwritten.h5", "deflated.h5", "shared.h5"}));
}

// The listing reads no values, so the same files list within the limit.
TEST(MemoryLimit, AListingStaysWithinIt) {
  ASSERT_FALSE(bombDir().empty());
  qvtest::RunResult r =
      qvtest::run({"env", "QV_MEMORY_LIMIT=256", qvtest::tool("qvshow"), "unwritten.h5"}, bombDir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "/big                                     is a dataset\n");
}

}  // namespace
