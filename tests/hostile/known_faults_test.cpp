// The inputs on which HDF5 itself crashes or loops for ever, given to
// qvshow, qvunpack and qvlook: the program ends with status 1 and one line that
// names the file and the signal, never by the signal itself, and leaves no
// output file.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "hostile_support.h"
#include "support/process.h"
#include "support/scratch.h"

namespace qvtest {
namespace {

const std::string kFaults = std::string(QV_TESTS_SOURCE_DIR) + "/hostile/known-hdf5-faults/";

std::string crashLine(const std::string& program, const std::string& input) {
  return tool(program) + ": reading '" + input +
         "' stopped inside the HDF5 library (Segmentation fault); the file is damaged or was "
         "made to harm\n";
}

TEST(KnownHdf5Faults, EndInOneLineThatSaysWhy) {
  // The sanitizers stop at the first bad access, with a report of their own.
  if (underAddressSanitizer()) GTEST_SKIP() << "built with the sanitizers";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string err;
  };
  const std::string attributes = kFaults + "attribute-messages-SEGV.h5";
  const std::string compound = kFaults + "compound-conversion-SEGV.h5";
  const std::string heap = kFaults + "global-heap-SEGV.h5";
  const std::string overlap = kFaults + "global-heap-memcpy-param-overlap.h5";
  const std::string loop = kFaults + "global-heap-loop-timeout.h5";
  auto unpack = [](const std::string& input, const char* field) {
    return std::vector<std::string>{tool("qvunpack"), "-i", input, "-o", "out", "-f", field};
  };
  auto look = [](const std::string& input, const char* field) {
    return std::vector<std::string>{tool("qvlook"), "-i", input, "-f", field, "-o", "look.png"};
  };
  std::vector<std::string> limited{"env", "QV_CPU_LIMIT=1"};
  std::vector<std::string> unpackLoop = unpack(loop, "/vlen");
  limited.insert(limited.end(), unpackLoop.begin(), unpackLoop.end());
  const Case cases[] = {
      {"listing damaged attribute messages", {tool("qvshow"), attributes},
       crashLine("qvshow", attributes)},
      {"scanning them to unpack", unpack(attributes, "/a"), crashLine("qvunpack", attributes)},
      {"converting a damaged compound", unpack(compound, "/plain"), crashLine("qvunpack", compound)},
      {"a damaged global heap", unpack(heap, "/vl_list"), crashLine("qvunpack", heap)},
      {"scanning them for a picture", look(attributes, "/a"), crashLine("qvlook", attributes)},
      // qvlook reads no value before it knows the field is numeric, so the
      // damaged conversion is never reached.
      {"a damaged compound for a picture", look(compound, "/plain"),
       "Specified field '/plain' is not numeric (its format is compound).\n"},
      {"overlapping heap copies", unpack(overlap, "/vlen"), crashLine("qvunpack", overlap)},
      {"a global heap that loops", limited,
       tool("qvunpack") + ": reading '" + loop +
           "' ran out of CPU time after 1 s (CPU time limit exceeded); the file is damaged or was "
           "made to harm, or needs a higher QV_CPU_LIMIT (seconds)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("faults");
    RunResult r = run(c.argv, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fileExists(dir.file("out.info")));
    EXPECT_FALSE(fileExists(dir.file("out.data")));
    EXPECT_FALSE(fileExists(dir.file("look.png")));
  }
}

// Whatever HDF5 does on them, listing them ends no run by a signal.
TEST(KnownHdf5Faults, ListingNoneEndsBySignal) {
  std::vector<std::string> inputs;
  for (const std::string& name : qvtest::namesIn(kFaults)) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".h5") == 0) inputs.push_back(name);
  }
  EXPECT_FALSE(inputs.empty());
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    HostileRun r = runHostile({tool("qvshow"), kFaults + input}, "");
    EXPECT_FALSE(r.hung);
    EXPECT_FALSE(r.result.signaled);
    if (!underAddressSanitizer()) {
      EXPECT_TRUE(r.result.status == 0 || r.result.status == 1);
    }
  }
}

}  // namespace
}  // namespace qvtest
