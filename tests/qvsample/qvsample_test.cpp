// qvsample run as a process: the file it writes, what it reads back, and
// its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::readFile;
using qvtest::run;
using qvtest::ScratchDir;
using qvtest::tool;

// The path starts from QV_TESTS_SOURCE_DIR, so the golden text is found whatever directory the
// test program is started in.
const std::string kGolden = std::string(QV_TESTS_SOURCE_DIR) + "/qvsample/qvsample_read.golden";

// The program is given no file name: it uses tesk_image_file.hdf in its working directory. Both
// steps therefore need the same scratch path, and the read depends on what the write left there.
TEST(QvSample, ReadAfterWritePrintsTheFortyOneLines) {
  ScratchDir dir("qvsample");
  qvtest::RunResult written = run({tool("qvsample"), "write"}, dir.path());
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  // ASSERT ends the test here, since the reads below would otherwise fail for want of a file and
  // hide the real cause.
  ASSERT_TRUE(qvtest::fileExists(dir.file("tesk_image_file.hdf")));

  qvtest::RunResult read = run({tool("qvsample"), "read"}, dir.path());
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, readFile(kGolden));
  EXPECT_EQ(read.err, "");

  // Any word but "write" reads.
  EXPECT_EQ(run({tool("qvsample"), "WRITE"}, dir.path()).out, readFile(kGolden));
}

// -h and --help ask for the usage line; every other single word reads or
// writes as before, and a wrong number of words is refused.
TEST(QvSample, UsageLineAsked) {
  ScratchDir dir("qvsample");
  // The usage line repeats the path the program was started by, so the expected text is put
  // together from tool() instead of being a fixed literal.
  const std::string usage = "Usage: " + tool("qvsample") + " read|write\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {"-h", {"-h"}, 0},
      {"--help", {"--help"}, 0},
      {"no word", {}, 1},
      {"two words", {"write", "read"}, 1},
      {"-h with another word", {"-h", "write"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{tool("qvsample")};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    qvtest::RunResult r = run(argv, dir.path());
    EXPECT_EQ(r.status, c.status);
    // Asked for or forced by a wrong word count, the usage line goes to standard output, so the
    // exit status alone tells the two apart: 0 for -h, 1 for -h followed by write.
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
    // Two of the cases contain the word write, and neither may act on it. The directory is shared
    // by the whole loop, so a file made by one case would fail the later ones too.
    EXPECT_FALSE(qvtest::fileExists(dir.file("tesk_image_file.hdf")));
  }
}

// -v and --version print the version and read nothing, even beside a
// sample file that cannot be read.
TEST(QvSample, VersionAskedReadsNothing) {
  ScratchDir dir("qvsample");
  // Reading this text would end with status 1 and a message about the file signature, so status 0
  // with an empty error stream shows that the file was not read.
  qvtest::writeFile(dir.file("tesk_image_file.hdf"), "not HDF5\n");
  for (const char* word : {"-v", "--version"}) {
    SCOPED_TRACE(word);
    qvtest::RunResult r = run({tool("qvsample"), word}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QVSAMPLE: Version 0.1\n");
    EXPECT_EQ(r.err, "");
  }
}

// A Python script inspects the file here, because a mistake shared by the program's own writer and
// reader would cancel out in a write and read test.
TEST(QvSample, WrittenFileAsAnIndependentReaderSeesIt) {
  ScratchDir dir("qvsample");
  ASSERT_EQ(run({tool("qvsample"), "write"}, dir.path()).status, 0);
  qvtest::RunResult check =
      qvtest::runPython("qvsample/check_sample_file.py", {dir.file("tesk_image_file.hdf")});
  ASSERT_EQ(check.status, 0) << check.err;
  // The member offsets fix the record's byte layout: area_extent holds four 8-byte numbers, so it
  // runs from 24 to 56, pcs_id fills the 64 bytes from there to 120, and the 8 bytes of nodata end
  // the record at 128.
  EXPECT_EQ(check.out,
            "attribute 11 b'tesk_image'\n"
            "committed True\n"
            "members xsize@0 ysize@4 xscale@8 yscale@16 area_extent@24 pcs_id@56 nodata@120 "
            "size 128\n"
            "info uses committed type True\n"
            "record 10 10 100.0 100.0 [-500.0, -500.0, 500.0, 500.0] b'lc22w40s_demo' 255.0\n"
            "data <f4 (10, 10) True\n"
            "layout /info (1,) gzip 6\n"
            "layout /data (10, 10) gzip 6\n"
            "pcs_id tail zero True\n");
}

// The data goes from the sample file through qvunpack into data.info and data.data, and from that
// pair through qvpack into repacked.h5. Both tools are given the bare stem "data" for the pair.
TEST(QvSample, DataRoundTripsThroughAFieldFilePair) {
  ScratchDir dir("qvsample");
  ASSERT_EQ(run({tool("qvsample"), "write"}, dir.path()).status, 0);
  qvtest::RunResult unpacked =
      run({tool("qvunpack"), "-i", "tesk_image_file.hdf", "-o", "data", "-f", "/data"}, dir.path());
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(readFile(dir.file("data.info")),
            "DATATYPE: DATASET\nFIELDNAME: /data\nDATASIZE: 4\nDATAFORMAT: float\n"
            "DIMS: [10,10]\n");
  std::string raw = readFile(dir.file("data.data"));
  // 10 x 10 floats of 4 bytes make 400. This must hold before the loop, whose last copy reads
  // bytes 396 to 399.
  ASSERT_EQ(raw.size(), 400u);
  for (int i = 0; i < 100; ++i) {
    float value = 0;
    // Copying the bytes avoids reading a float through a char pointer that may not be aligned for
    // it.
    std::memcpy(&value, raw.data() + 4 * i, 4);
    // Exact comparison is sound because a float holds the whole numbers 0 to 99 without rounding.
    EXPECT_EQ(value, static_cast<float>(i));
  }
  ASSERT_EQ(run({tool("qvpack"), "-i", "data", "-o", "repacked.h5"}, dir.path()).status, 0);
  // ravel() flattens row by row, so element [3][7] must be 37; swapped dimensions or a changed
  // order would print False.
  qvtest::RunResult check = run({qvtest::pythonPath(), "-c",
                                 "import h5py,numpy as np,sys\n"
                                 "d=h5py.File(sys.argv[1],'r')['/data']\n"
                                 "print(d.shape, np.array_equal(d[()].ravel(), np.arange(100)))",
                                 dir.file("repacked.h5")});
  EXPECT_EQ(check.out, "(10, 10) True\n") << check.err;
}

TEST(QvSample, WrongNumberOfArgumentsPrintsUsageOnStandardOutput) {
  for (const auto& argv : {std::vector<std::string>{tool("qvsample")},
                           std::vector<std::string>{tool("qvsample"), "read", "write"}}) {
    qvtest::RunResult result = run(argv);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Usage: " + tool("qvsample") + " read|write\n");
    EXPECT_EQ(result.err, "");
  }
}

// One failing run: what to prepare, the single word to pass, and the text that standard error must
// end with.
struct Failure {
  const char* name;
  const char* setupPython;  // makes the scratch directory's content, or ""
  const char* argument;
  const char* message;
};

TEST(QvSample, FailedStepsEndWithAMessageAndStatusOne) {
  // The last case puts a directory where the file should go, which blocks creation even for a user
  // whom permission bits would not stop.
  const Failure cases[] = {
      {"read without a file", "", "read",
       "Failed to scan sample image file\ntesk_image_file.hdf: No such file or directory\n"},
      {"read of a file without /info",
       "import h5py; f=h5py.File('tesk_image_file.hdf','w'); f['data']=[[1.0]]", "read",
       "Sample image file lacks \"/info\" or \"/data\"\n"},
      {"read of a file that is no HDF5 file",
       "open('tesk_image_file.hdf','w').write('not hdf5')", "read",
       "Failed to scan sample image file\ntesk_image_file.hdf: file signature not found\n"},
      {"write where the file cannot be created",
       "import os; os.mkdir('tesk_image_file.hdf')", "write",
       "Failed to write sample image file 'tesk_image_file.hdf'\n"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps one setup's file or directory from deciding the outcome
    // of the next.
    ScratchDir dir("qvsample");
    if (*c.setupPython != '\0') {
      ASSERT_EQ(run({qvtest::pythonPath(), "-c", c.setupPython}, dir.path()).status, 0);
    }
    qvtest::RunResult result = run({tool("qvsample"), c.argument}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.signaled);
    EXPECT_EQ(result.out, "");
    // The last lines are the program's own and its reason; HDF5's reports
    // may come before them.
    ASSERT_GE(result.err.size(), std::string(c.message).size());
    // Only the tail is compared. The size check above must come first: were the error text shorter
    // than the message, the unsigned subtraction would wrap to a huge position and substr would
    // throw.
    EXPECT_EQ(result.err.substr(result.err.size() - std::string(c.message).size()), c.message);
  }
}

TEST(QvSample, ReadLinesThatCannotBeWrittenFail) {
  ScratchDir dir("qvsample");
  ASSERT_EQ(run({tool("qvsample"), "write"}, dir.path()).status, 0);
  // Writes to /dev/full fail as on a full disk. The shell takes the tool's path as $0, so the path
  // needs no quoting inside the script, and exec replaces the shell, so the status and any signal
  // are the tool's own.
  qvtest::RunResult result =
      run({"/bin/sh", "-c", "exec \"$0\" read >/dev/full", tool("qvsample")}, dir.path());
  EXPECT_FALSE(result.signaled);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Failed to write the lines of the sample image file\n");
}

}  // namespace
