// Outputs given as a symbolic link into another directory, as /dev/null
// and as a pipe (standard output): every writing program follows the link
// and replaces the file it leads to (the link stays a link), and writes a
// device or pipe in place, leaving no temporary anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::readFile;
using qvtest::RunResult;
using qvtest::ScratchDir;

class OutputPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT that fails in SetUp keeps the test body from running, so no program is started
    // without its inputs.
    RunResult made = qvtest::runPython("faults/make_fault_fields.py", {inputs_.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    mkdir(links().c_str(), 0700);
    mkdir(targets().c_str(), 0700);
  }
  std::string links() const { return work_.file("links"); }
  std::string targets() const { return work_.file("targets"); }
  // name in links() leads to the same name in targets(), which holds old
  // bytes.
  void linkAcross(const std::string& name) {
    qvtest::writeFile(targets() + "/" + name, "old\n");
    // The link's text is relative, such as ../targets/f.h5, and is resolved from the directory
    // that holds the link, not from the working directory. A program that follows the link by hand
    // has to do the same.
    ASSERT_EQ(symlink(("../targets/" + name).c_str(), (links() + "/" + name).c_str()), 0);
  }
  bool isLink(const std::string& path) {
    char buffer[8];
    // readlink fails with -1 on a regular file or a missing path. A target longer than the buffer
    // is cut to 8 bytes, which does no harm as only the sign of the result counts.
    return readlink(path.c_str(), buffer, sizeof buffer) > 0;
  }
  // h5py reads /small from file as the pair's values.
  void expectPacked(const std::string& file) {
    RunResult checked = qvtest::runPython(
        "faults/check_written.py", {inputs_.file("small.data"), "/small", "64", "64", file});
    EXPECT_EQ(checked.out, file + " ok\n") << checked.err;
  }
  // PIL decodes file as the quick look of /small.
  void expectPicture(const std::string& file) {
    RunResult pixels = qvtest::runPython("qvlook/png_pixels.py", {file});
    // Only the first line of the script's output is compared: the pixel format and the size, 256
    // by 256 for the 64 by 64 field.
    EXPECT_EQ(pixels.out.substr(0, pixels.out.find('\n')), "RGBA 256 256") << pixels.err;
  }
  void expectNoTemporary() {
    // Both ends of the link are searched, because a temporary could be made beside the link or
    // beside its target, and the working directory is searched too.
    for (const std::string& dir : {links(), targets(), work_.path()}) {
      for (const std::string& name : qvtest::namesIn(dir)) {
        EXPECT_EQ(name.find(".qvtmp-"), std::string::npos) << dir << "/" << name;
      }
    }
  }
  std::string input(const std::string& name) const { return inputs_.file(name); }

  ScratchDir inputs_{"places-inputs"};
  ScratchDir work_{"places"};
};

TEST_F(OutputPlaces, ALinkIntoAnotherDirectory) {
  linkAcross("f.h5");
  RunResult packed = qvtest::run({qvtest::tool("qvpack"), "-i", input("small"), "-o",
                                  links() + "/f.h5"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  // Renaming a finished file onto the link's own path would replace the link with a regular file;
  // this check catches that.
  EXPECT_TRUE(isLink(links() + "/f.h5"));
  expectPacked(targets() + "/f.h5");

  // qvunpack takes a prefix and writes two files, so both names need a link of their own.
  linkAcross("p.info");
  linkAcross("p.data");
  RunResult unpacked = qvtest::run({qvtest::tool("qvunpack"), "-i", input("fields.h5"), "-f",
                                    "/small", "-o", links() + "/p"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_TRUE(isLink(links() + "/p.info") && isLink(links() + "/p.data"));
  EXPECT_EQ(readFile(targets() + "/p.info"), readFile(input("small.info")));
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents.
  EXPECT_TRUE(readFile(targets() + "/p.data") == readFile(input("small.data")));

  linkAcross("p.png");
  RunResult looked = qvtest::run({qvtest::tool("qvlook"), "-i", input("fields.h5"), "-f",
                                  "/small", "-o", links() + "/p.png"});
  EXPECT_EQ(looked.status, 0) << looked.err;
  EXPECT_TRUE(isLink(links() + "/p.png"));
  expectPicture(targets() + "/p.png");
  expectNoTemporary();
}

TEST_F(OutputPlaces, DevNullAndAPipe) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string out;  // standard output
  };
  // qvunpack adds .info and .data to its prefix and so cannot be given /dev/null itself; the two
  // links carry both files there.
  ASSERT_EQ(symlink("/dev/null", (links() + "/n.info").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (links() + "/n.data").c_str()), 0);
  const std::string summary =
      "/small: 64 x 64 float, min 0.00017938932, max 0.99982834, no-data none -> ";
  const Case cases[] = {
      {"qvpack to /dev/null", {qvtest::tool("qvpack"), "-i", input("small"), "-o", "/dev/null"},
       ""},
      {"qvpack -z 0 to /dev/null",
       {qvtest::tool("qvpack"), "-z", "0", "-i", input("small"), "-o", "/dev/null"}, ""},
      {"qvunpack to links to /dev/null",
       {qvtest::tool("qvunpack"), "-i", input("fields.h5"), "-f", "/small", "-o", links() + "/n"},
       ""},
      {"qvlook to /dev/null",
       {qvtest::tool("qvlook"), "-i", input("fields.h5"), "-f", "/small", "-o", "/dev/null"},
       summary + "/dev/null (256 x 256)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = qvtest::run(c.argv, work_.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
  }
  // A pipe (a FIFO read by cat), which HDF5 cannot seek in.
  ASSERT_EQ(mkfifo(work_.file("fifo").c_str(), 0600), 0);
  // sh -c puts the first word after the script into $0 and the rest into $@, so these two run the
  // program with its arguments. cat starts first in the background, since opening a FIFO for
  // writing waits for a reader. The program's status is saved before wait, which lets cat finish
  // the file piped and would otherwise overwrite $?.
  const char* script = "cat fifo > piped & \"$0\" \"$@\"; status=$?; wait; exit $status";
  RunResult packed = qvtest::run(
      {"/bin/sh", "-c", script, qvtest::tool("qvpack"), "-i", input("small"), "-o", "fifo"},
      work_.path());
  EXPECT_EQ(packed.status, 0) << packed.err;
  // Has to come before the next run, which writes its picture to the same file.
  expectPacked(work_.file("piped"));
  RunResult looked = qvtest::run({"/bin/sh", "-c", script, qvtest::tool("qvlook"), "-i",
                                  input("fields.h5"), "-f", "/small", "-o", "fifo"},
                                 work_.path());
  EXPECT_EQ(looked.status, 0) << looked.err;
  // The picture goes into the FIFO, so standard output holds the summary line alone.
  EXPECT_EQ(looked.out, summary + "fifo (256 x 256)\n");
  expectPicture(work_.file("piped"));
  expectNoTemporary();
}

}  // namespace
