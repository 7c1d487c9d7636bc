#include "write/write_support.h"

#include "access/access.h"
#include "support/process.h"

namespace qvtest {

std::string describeFile(const std::string& path) {
  RunResult result = runPython("write/describe_h5.py", {path});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

std::string dumpFile(const std::string& path) {
  RunResult result = run({"h5dump", path});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

void WriteTest::talk() {
  initialiseLibrary();
  setDebugLevel(1);
}

}  // namespace qvtest
