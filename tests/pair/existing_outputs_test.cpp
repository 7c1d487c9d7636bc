// Outputs appear only when complete: a failed or interrupted qvpack or
// qvunpack leaves an existing output byte for byte as it was and no
// temporary file beside it; a successful run replaces it, through a link
// and with the permissions a plain write would have given.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "pair_support.h"

namespace {

using pairtest::runTool;
using qvtest::namesIn;
using qvtest::readFile;
using qvtest::writeFile;

// Follows symbolic links, so a link reports the mode of the file it leads to. A path that cannot
// be examined gives 0, which matches none of the modes expected below.
mode_t modeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// The mask can be read only by setting it, so it is set to 0 for a moment and put back at once. A
// file created by another thread in between would get wider permissions.
mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process, so
// the tool meets an ordinary write error, reported as "File too large".
qvtest::ChildLimits fullDisk(long long bytes) {
  qvtest::ChildLimits limits;
  limits.fileSizeLimit = bytes;
  limits.fileSizeSignalIgnored = true;
  return limits;
}

// The same limit with the signal not ignored: crossing it raises SIGXFSZ in the middle of a write,
// and the cases expect status 128 + SIGXFSZ with no message.
qvtest::ChildLimits endedBySignal(long long bytes) {
  qvtest::ChildLimits limits;
  limits.fileSizeLimit = bytes;
  return limits;
}

// Root passes over permission bits, so the case with a directory of mode 0555 needs them enforced
// on the tool to see its write refused.
qvtest::ChildLimits readOnlyForAll() {
  qvtest::ChildLimits limits;
  limits.permissionsEnforced = true;
  return limits;
}

// Compared as a prefix of the description, so whatever follows these properties is not checked.
const std::string kGrid = "dataset /f32 <f4 (10, 10) chunked=(10, 10) gzip=6";

// Each test gets its own scratch directory and input pairs. The bad pairs are made from the good
// one, so each differs from something qvpack accepts in one chosen respect.
class ExistingOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fields_ = pairtest::makeFieldsFile(dir_);
    // A good pair, and pairs qvpack refuses at each of its steps.
    ASSERT_EQ(runTool("qvunpack", {"-i", fields_, "-o", pair("good"), "-f", "/f32"}).status, 0);
    ASSERT_EQ(runTool("qvunpack", {"-i", fields_, "-o", pair("attribute"), "-f", "/scale"}).status,
              0);
    std::string grid = readFile(pair("good") + ".data");
    // The data stays right, so only the added first line can cause the refusal.
    writePair("unknown_key", "COLOR: red\n" + readFile(pair("good") + ".info"), grid);
    // The 10 by 10 field of 4-byte floats takes 400 bytes; dropping the first leaves the 399 named
    // in the expected message.
    writePair("short_data", readFile(pair("good") + ".info"), grid.substr(1));
    // 100 elements of 4 bytes match the 400 bytes of data, so the length check passes and the
    // format name is what fails.
    writePair("unknown_format", pairtest::infoText("DATASET", "/x", "4", "nosuch", "[100]"), grid);
    // Two strings of 3 bytes make 6. The length is given explicitly because the text holds NUL
    // bytes, at which a plain C string would end.
    writePair("string_array", pairtest::infoText("DATASET", "/x", "3", "string", "[2]"),
              std::string("ab\0cd\0", 6));
    precious_ = readFile(fields_);
  }

  std::string pair(const std::string& name) const { return dir_.file(name); }
  void writePair(const std::string& name, const std::string& info, const std::string& data) {
    writeFile(pair(name) + ".info", info);
    writeFile(pair(name) + ".data", data);
  }
  // A directory of its own for one case, holding the given files.
  std::string caseDir(const std::string& name) {
    std::string dir = dir_.file("case-" + name);
    // The result is ignored because a name may be asked for twice: the unwritable case calls this
    // once for its expected message and again in the loop, and both calls must give the same path.
    mkdir(dir.c_str(), 0700);
    return dir;
  }

  qvtest::ScratchDir dir_{"existing-outputs"};
  std::string fields_;
  std::string precious_;  // the bytes of the output a run finds in place
};

TEST_F(ExistingOutputs, QvpackFailuresLeaveTheOutputAsItWas) {
  struct Case {
    const char* name;
    std::string prefix;
    qvtest::ChildLimits limits;
    bool readOnlyDir;
    int status;
    std::string err;
  } cases[] = {
      {"bad info", pair("unknown_key"), {}, false, 1,
       "UNRECKOGNIZED INFO FILE IDENTIFIER COLOR\n"},
      {"wrong data length", pair("short_data"), {}, false, 1,
       "Data files size is 399, but according to the info file, it should be 400\n"},
      {"unknown format", pair("unknown_format"), {}, false, 1,
       "Failed to write nodelist\nunknown DATAFORMAT 'nosuch'; the formats are char, schar, "
       "uchar, short, ushort, int, uint, long, ulong, llong, ullong, float, double, ldouble, "
       "hsize, hssize, herr, hbool and string (see qvfieldpair(5))\n"},
      {"string array", pair("string_array"), {}, false, 1,
       "Failed to write nodelist\nDATAFORMAT 'string' is imported only for a scalar (DIMS: "
       "[0])\n"},
      {"unwritable directory", pair("good"), readOnlyForAll(), true, 1,
       "Failed to write nodelist\n" + caseDir("unwritable directory") +
           "/out.h5: Permission denied\n"},
      {"full disk", pair("good"), fullDisk(1024), false, 1,
       "Failed to write nodelist\nFile too large\n"},
      {"full disk for an attribute", pair("attribute"), fullDisk(500), false, 1,
       "Failed to write nodelist\nFile too large\n"},
      {"ended by the file size signal", pair("good"), endedBySignal(1024), false,
       128 + SIGXFSZ, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = caseDir(c.name);
    std::string output = dir + "/out.h5";
    // Written by the test itself, so the tool's size limit and the read-only mode set next do not
    // hinder it.
    writeFile(output, precious_);
    if (c.readOnlyDir) chmod(dir.c_str(), 0555);
    qvtest::RunResult result = runTool("qvpack", {"-i", c.prefix, "-o", output}, "", c.limits);
    // Write permission is needed again before anything in the directory can be removed.
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(readFile(output) == precious_);
    // Comparing the whole set of names catches a leftover temporary file as well as a lost output.
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"out.h5"});
  }
}

TEST_F(ExistingOutputs, QvpackReplacesAnOutputOnlyWhenComplete) {
  std::string dir = caseDir("replaced");
  // A file replaced keeps its permissions; a new one gets those of a plain
  // create; a link stays a link and the file it leads to is replaced.
  std::string kept = dir + "/kept.h5";
  writeFile(kept, precious_);
  // Set explicitly, since the mode of a newly written file depends on the umask.
  chmod(kept.c_str(), 0640);
  std::string target = dir + "/target.h5";
  writeFile(target, precious_);
  // A relative target is resolved from the link's own directory, not from the current one.
  symlink("target.h5", (dir + "/link.h5").c_str());
  // A directory so deep that a temporary beside the output has a longer
  // name than the writer takes, though the output's own name fits.
  std::string deep = dir;
  // Components stay at 200 characters or fewer, below the usual limit of 255 for one name. From a
  // path of 30, the first round adds 201 to make 231 and the second adds 14 to make 245.
  while (deep.size() < 245) {
    deep += "/" + std::string(std::min<std::size_t>(200, 244 - deep.size()), 'd');
    mkdir(deep.c_str(), 0700);
  }
  ASSERT_EQ(deep.size(), 245u);
  struct Case {
    const char* name;
    std::string output;
    std::string written;  // the file that receives the field
    mode_t mode;
  } cases[] = {
      {"existing file", kept, kept, 0640},
      {"new file", dir + "/new.h5", dir + "/new.h5", static_cast<mode_t>(0666 & ~currentUmask())},
      {"through a link", dir + "/link.h5", target, 0644},
      {"directory with long names", deep + "/o.h5", deep + "/o.h5",
       static_cast<mode_t>(0666 & ~currentUmask())},
  };
  // Fixes the mode the link case expects, whatever the umask was when the target was written.
  chmod(target.c_str(), 0644);
  std::vector<std::pair<std::string, std::string>> toDescribe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RunResult result = runTool("qvpack", {"-i", pair("good"), "-o", c.output});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(modeOf(c.written), c.mode);
    toDescribe.push_back({c.written, "/f32"});
  }
  // lstat looks at the link itself; stat would follow it and miss a link replaced by a regular
  // file.
  struct stat link;
  EXPECT_EQ(lstat((dir + "/link.h5").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // Only the first component of the deep path lies directly in this directory, and it has at most
  // 200 characters.
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"kept.h5", "new.h5", "target.h5", "link.h5",
                                                  deep.substr(dir.size() + 1, 200)}));
  EXPECT_EQ(namesIn(deep), std::set<std::string>{"o.h5"});
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  // Without this check, an empty description would let the loop below pass without comparing
  // anything.
  ASSERT_EQ(lines.size(), toDescribe.size());
  for (const std::string& line : lines) EXPECT_EQ(line.substr(0, kGrid.size()), kGrid);
}

// The field's 400 bytes cannot fit under the 200-byte limit, so both limited cases stop before the
// pair is complete. Old contents unlike any real export make a change to either file show.
TEST_F(ExistingOutputs, QvunpackFailuresLeaveThePairAsItWas) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  const std::string odd = qvtest::fixturePath("odd");
  struct Case {
    const char* name;
    std::string input;
    std::string field;
    qvtest::ChildLimits limits;
    int status;
    std::string err;
  } cases[] = {
      {"missing field", fields_, "/nope", {}, 1,
       "Failed to select field '/nope' from file '" + fields_ + "'\n"},
      {"unreadable field", odd, "/refs", {}, 1,
       "/refs holds values of HDF5's reference class, which qvcore does not read\n"
       "Failed to fetch data\n"},
      {"full disk", fields_, "/f32", fullDisk(200), 1,
       "Failed to write datafield\nFile too large\n"},
      {"ended by the file size signal", fields_, "/f32", endedBySignal(200), 128 + SIGXFSZ, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = caseDir(c.name);
    writeFile(dir + "/old.info", "old info\n");
    writeFile(dir + "/old.data", "old data");
    qvtest::RunResult result =
        runTool("qvunpack", {"-i", c.input, "-o", dir + "/old", "-f", c.field}, "", c.limits);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(readFile(dir + "/old.info"), "old info\n");
    EXPECT_EQ(readFile(dir + "/old.data"), "old data");
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"old.info", "old.data"}));
  }
  // A successful run replaces both.
  std::string dir = caseDir("replaced pair");
  writeFile(dir + "/old.info", "old info\n");
  writeFile(dir + "/old.data", "old data");
  qvtest::RunResult result = runTool("qvunpack", {"-i", fields_, "-o", dir + "/old", "-f", "/f32"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The good pair was exported to a fresh name, so equality shows that replacing old files gives
  // the same bytes as creating new ones.
  EXPECT_EQ(readFile(dir + "/old.info"), readFile(pair("good") + ".info"));
  EXPECT_EQ(readFile(dir + "/old.data"), readFile(pair("good") + ".data"));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"old.info", "old.data"}));
}

}  // namespace
