// The inputs on which HDF5 itself crashes or loops for ever, given to
// qvshow, qvunpack and qvlook: the program ends with status 1, never by the
// signal itself, and leaves no output file. Whether a bad access inside
// HDF5 ends in a signal depends on the heap's layout, so where HDF5 may
// instead report the damage, each sound ending is accepted: the one line
// that names the file and the signal, or what the program says of a file
// HDF5 cannot read.
#include <gtest/gtest.h>

#include <regex>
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
  // How a run may end: its standard error, and whether it lists the file.
  struct Ending {
    std::string err;
    bool listing = false;
  };
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<Ending> endings;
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
  auto crashed = [](const std::string& program, const std::string& input) {
    return Ending{crashLine(program, input)};
  };
  // HDF5 reports the damaged attribute messages instead: the field is not
  // found, or the listing leaves out what it cannot read.
  const Ending notSelected{"Failed to select field '/a' from file '" + attributes + "'\n"};
  const Ending listed{"", true};
  // Or it reports a value it cannot read.
  const Ending notRead{"Failed to fetch data\n"};
  // No clock limit: on a busy machine the CPU limit may come later.
  std::vector<std::string> limited{"env", "QV_CPU_LIMIT=1", "QV_TIME_LIMIT=0"};
  std::vector<std::string> unpackLoop = unpack(loop, "/vlen");
  limited.insert(limited.end(), unpackLoop.begin(), unpackLoop.end());
  const Case cases[] = {
      {"listing damaged attribute messages", {tool("qvshow"), attributes},
       {crashed("qvshow", attributes), listed}},
      {"scanning them to unpack", unpack(attributes, "/a"),
       {crashed("qvunpack", attributes), notSelected}},
      {"converting a damaged compound", unpack(compound, "/plain"),
       {crashed("qvunpack", compound), notRead}},
      {"a damaged global heap", unpack(heap, "/vl_list"), {crashed("qvunpack", heap), notRead}},
      {"scanning them for a picture", look(attributes, "/a"),
       {crashed("qvlook", attributes), notSelected}},
      // qvlook reads no value before it knows the field is numeric, so the
      // damaged conversion is never reached; HDF5 1.14 reports the damage
      // on the way there.
      {"a damaged compound for a picture", look(compound, "/plain"),
       {Ending{"Specified field '/plain' is not numeric (its format is compound).\n"}, notRead}},
      {"overlapping heap copies", unpack(overlap, "/vlen"),
       {crashed("qvunpack", overlap), notRead}},
      {"a global heap that loops", limited,
       {Ending{tool("qvunpack") + ": reading '" + loop +
               "' ran out of CPU time after 1 s (CPU time limit exceeded); the file is damaged "
               "or was made to harm, or needs a higher QV_CPU_LIMIT (seconds)\n"}}},
  };
  // A listing's left-out lines, one for each object it could not read.
  const std::regex leftOut("(qvshow: '[^']*' in '" + attributes +
                           "' could not be read(( whole; some of what it holds is not listed)|"
                           "(; it and all below it are not listed))\n)+");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("faults");
    RunResult r = run(c.argv, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    bool ended = false;
    for (const Ending& ending : c.endings) {
      if (ending.listing) {
        ended = ended || (!r.out.empty() && std::regex_match(r.err, leftOut));
      } else if (r.err == ending.err) {
        ended = true;
        EXPECT_EQ(r.out, "");
      }
    }
    EXPECT_TRUE(ended) << "standard error:\n" << r.err << "standard output:\n" << r.out;
    EXPECT_FALSE(fileExists(dir.file("out.info")));
    EXPECT_FALSE(fileExists(dir.file("out.data")));
    EXPECT_FALSE(fileExists(dir.file("look.png")));
  }
}

// The crash's ending made to happen: a preloaded shim ends the run with
// SIGSEGV where HDF5 opens the damaged file, as HDF5 itself may on it.
TEST(KnownHdf5Faults, ACrashInsideHdf5EndsInTheOneLine) {
  // A preloaded library cannot come before the sanitizers' runtime.
  if (underAddressSanitizer()) GTEST_SKIP() << "built with the sanitizers";
  const std::string attributes = kFaults + "attribute-messages-SEGV.h5";
  const std::vector<std::string> shim{"env", std::string("LD_PRELOAD=") + QV_HDF5_CRASH_SHIM,
                                      "QV_CRASH_NAME=attribute-messages-SEGV"};
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"qvshow", {attributes}},
      {"qvunpack", {"-i", attributes, "-o", "out", "-f", "/a"}},
      {"qvlook", {"-i", attributes, "-f", "/a", "-o", "look.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ScratchDir dir("faults");
    std::vector<std::string> argv = shim;
    argv.push_back(tool(c.program));
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, crashLine(c.program, attributes));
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
