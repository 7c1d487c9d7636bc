/*
 * Runs two outside readers on a written file, a Python script and h5dump, and hands their output
 * to the tests.
 */
#include "write/write_support.h"

#include "access/access.h"
#include "support/process.h"

namespace qvtest {

std::string describeFile(const std::string& path) {
  RunResult result = runPython("write/describe_h5.py", {path});
  // EXPECT_EQ records a failure without stopping the test, so whatever output there is still goes
  // back.
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

std::string dumpFile(const std::string& directory, const std::string& name,
                     const std::vector<std::string>& options) {
  std::vector<std::string> argv{"h5dump"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(name);
  RunResult result = run(argv, directory);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

void WriteTest::talk() {
  initialiseLibrary();
  setDebugLevel(1);
}

}  // namespace qvtest
