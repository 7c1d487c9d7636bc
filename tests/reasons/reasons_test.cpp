// The line that says why a program failed, under its message: for inputs
// that cannot be read and outputs that cannot be written, with the
// statuses of old.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::readFile;
using qvtest::run;
using qvtest::tool;
using qvtest::writeFile;

// Root reads and writes whatever the permission bits say; these limits
// make them hold for the run.
qvtest::ChildLimits permissionsHold() {
  qvtest::ChildLimits limits;
  limits.permissionsEnforced = true;
  return limits;
}

class Reasons : public ::testing::Test {
 protected:
  void SetUp() override {
    // A small HDF5 file from an independent writer, and damaged inputs.
    qvtest::RunResult made = run({qvtest::pythonPath(), "-c",
                                  "import h5py,numpy as np,sys\n"
                                  "with h5py.File(sys.argv[1],'w') as f:\n"
                                  "    f['/grid']=np.arange(64,dtype='f4').reshape(8,8)\n"
                                  "    f['/grid'].attrs['units']='K'\n",
                                  dir_.file("good.h5")});
    ASSERT_EQ(made.status, 0) << made.err;
    whole_ = readFile(dir_.file("good.h5"));
    writeFile(dir_.file("cut.h5"), whole_.substr(0, whole_.size() / 2));
    writeFile(dir_.file("text.h5"), "plain text\n");
    writeFile(dir_.file("locked.h5"), whole_);
    chmod(dir_.file("locked.h5").c_str(), 0);
    mkdir(dir_.file("folder.h5").c_str(), 0700);
  }

  qvtest::ScratchDir dir_{"reasons"};
  std::string whole_;
};

TEST_F(Reasons, InputsThatCannotBeRead) {
  struct Input {
    const char* name;
    std::string reason;
  };
  const Input inputs[] = {
      {"missing.h5", "No such file or directory"},
      {"folder.h5", "Is a directory"},
      {"text.h5", "file signature not found"},
      {"cut.h5", "truncated file: eof = " + std::to_string(whole_.size() / 2) +
                     ", sblock->base_addr = 0, stored_eof = " + std::to_string(whole_.size())},
      {"locked.h5", "Permission denied"},
  };
  struct Program {
    const char* name;
    std::vector<std::string> args;  // the input's name follows
    std::string message;            // "%s" stands for the input's name
  };
  const Program programs[] = {
      {"qvshow", {}, "Failed to read HDF5 file '%s'\n"},
      {"qvunpack", {"-o", "out", "-f", "/grid", "-i"}, "Failed to open HDF file.\n"},
      {"qvlook", {"-o", "look.png", "-f", "/grid", "-i"}, "Failed to open HDF file.\n"},
  };
  for (const Program& program : programs) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(program.name) + " " + input.name);
      std::vector<std::string> argv{tool(program.name)};
      argv.insert(argv.end(), program.args.begin(), program.args.end());
      argv.push_back(input.name);
      qvtest::RunResult r = run(argv, dir_.path(), permissionsHold());
      std::string message = program.message;
      std::size_t slot = message.find("%s");
      if (slot != std::string::npos) message.replace(slot, 2, input.name);
      EXPECT_FALSE(r.signaled);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, message + input.name + ": " + input.reason + "\n");
      EXPECT_EQ(qvtest::namesIn(dir_.path()),
                (std::set<std::string>{"good.h5", "cut.h5", "text.h5", "locked.h5", "folder.h5"}));
    }
  }
}

// A pair of a 2 x 2 int field, named prefix.info and prefix.data.
void writeIntPair(const std::string& prefix, const std::string& format) {
  writeFile(prefix + ".info", "DATATYPE: DATASET\nFIELDNAME: /x\nDATASIZE: 4\nDATAFORMAT: " +
                                  format + "\nDIMS: [2,2]\n");
  writeFile(prefix + ".data", std::string(16, '\1'));
}

TEST_F(Reasons, OutputsThatCannotBeWritten) {
  writeIntPair(dir_.file("good"), "int");
  writeIntPair(dir_.file("float32"), "float32");
  const std::string closed = dir_.file("closed");
  mkdir(closed.c_str(), 0555);
  struct Case {
    const char* name;
    std::string prefix;
    std::string output;
    std::string reason;
  } cases[] = {
      {"unknown format", "float32", "out.h5",
       "unknown DATAFORMAT 'float32'; the formats are char, schar, uchar, short, ushort, int, "
       "uint, long, ulong, llong, ullong, float, double, ldouble, hsize, hssize, herr, hbool "
       "and string (see qvfieldpair(5))"},
      {"read-only directory", "good", closed + "/out.h5", closed + "/out.h5: Permission denied"},
      {"a directory in the output's place", "good", "folder.h5", "folder.h5: Is a directory"},
      {"no such directory", "good", "nowhere/out.h5", "nowhere/out.h5: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RunResult r = run({tool("qvpack"), "-i", c.prefix, "-o", c.output}, dir_.path(),
                              permissionsHold());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to write nodelist\n" + c.reason + "\n");
    EXPECT_FALSE(qvtest::fileExists(dir_.file("out.h5")));
    EXPECT_EQ(qvtest::namesIn(closed), std::set<std::string>{});
  }
}

// A tmpfs of 64 KiB mounted for one test, with all but 8 KiB of it taken,
// room for a new file's first bytes but not for a field of 64 KiB. (Where
// not even the file can be made, HDF5 1.10 keeps a buffer of the failed
// create that it never frees, which the leak check would report.)
class FullDisk {
 public:
  explicit FullDisk(const std::string& mountPoint) : path_(mountPoint) {
    mkdir(path_.c_str(), 0700);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted_) writeFile(path_ + "/filler", std::string(56 * 1024, '\0'));
  }
  ~FullDisk() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Bytes that deflate cannot shrink much.
std::string scrambledBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST_F(Reasons, AFullDisk) {
  FullDisk disk(dir_.file("disk"));
  if (!disk.mounted()) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root or CAP_SYS_ADMIN), so the full "
                    "disk is not tried";
  }
  writeFile(dir_.file("big.info"),
            "DATATYPE: DATASET\nFIELDNAME: /x\nDATASIZE: 1\nDATAFORMAT: uchar\nDIMS: [65536]\n");
  writeFile(dir_.file("big.data"), scrambledBytes(65536));
  for (const char* level : {"0", "6"}) {
    SCOPED_TRACE(std::string("level ") + level);
    qvtest::RunResult r = run(
        {tool("qvpack"), "-z", level, "-i", "big", "-o", disk.path() + "/out.h5"}, dir_.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to write nodelist\nNo space left on device\n");
    EXPECT_EQ(qvtest::namesIn(disk.path()), std::set<std::string>{"filler"});
  }
}

}  // namespace
