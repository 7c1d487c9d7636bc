// Files that declare far more data than they hold: under a small memory
// limit the reading programs end with the limit's line and status 1, never
// killed by the system without a word.
#include <gtest/gtest.h>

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
  for (const char* program : {"qvunpack", "qvlook"}) {
    for (const char* file : {"unwritten.h5", "deflated.h5", "shared.h5"}) {
      SCOPED_TRACE(std::string(program) + " " + file);
      const std::string path = qvtest::tool(program);
      qvtest::RunResult r = qvtest::run(
          {"env", "QV_MEMORY_LIMIT=256", path, "-i", file, "-o", "out", "-f", "/big"}, bombDir());
      EXPECT_FALSE(r.signaled);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Failed to fetch data\n" + path + ": reading '" + file +
                           "' needs more memory than the limit of 256 MiB; QV_MEMORY_LIMIT=MiB "
                           "sets another (0: none)\n");
      EXPECT_EQ(qvtest::namesIn(bombDir()),
                (std::set<std::string>{"unwritten.h5", "deflated.h5", "shared.h5"}));
    }
  }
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
