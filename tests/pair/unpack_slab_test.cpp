// qvunpack -s START -c COUNT: the slab's values as h5py slices them and an
// info file whose DIMS are the count; a slab that does not fit refuses with
// status 1, its message and no files. Streaming gives the same bytes with a
// tiny budget (slabs smaller than a chunk, and a few chunks) as with the
// default, on one thread and many.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/userblock_fields.h"
#include "pair_support.h"

namespace {

using pairtest::runTool;
using qvtest::fileExists;
using qvtest::readFile;

// The fixtures of make_slab_fields.py in dir.
std::string makeSlabFields(const qvtest::ScratchDir& dir) {
  // The script fills the scratch directory with slabs.h5 and the .bin files the tests later read
  // as expected bytes, so both vanish or survive together with dir. The check is EXPECT because
  // gtest's ASSERT macros need a function returning void; after a failure the path is still
  // returned and the caller carries on.
  qvtest::RunResult made = qvtest::runPython("pair/make_slab_fields.py", {dir.path()});
  EXPECT_EQ(made.status, 0) << made.err;
  return dir.file("slabs.h5");
}

// Each case exports one slab and compares both output files in full. The slabs cover a whole
// field, an inner block, the very last element and a single full row, and then ranks 5, 8 and 32.
TEST(QvunpackSlabs, ASlabHoldsWhatH5pySlicesAndItsInfoTheCount) {
  qvtest::ScratchDir dir("unpack-slabs");
  const std::string file = makeSlabFields(dir);
  struct Case {
    const char* field;
    const char* start;
    const char* count;
    const char* format;
    // The element size in bytes, as the info file writes it. The default fits the float and int
    // cases, so only the short and uchar rows give their own.
    const char* size = "4";
  };
  // Rank 32 is the most HDF5 allows. The table below keeps only c_str() pointers into these
  // strings, so they must outlive it and stay unchanged.
  const std::string zeros32 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
  // The trailing comma is needed: appending "2,3" then gives 32 numbers, a slab of 6 elements.
  const std::string ones30 = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,";
  const std::string count32 = ones30 + "2,3";
  const Case cases[] = {
      {"stack", "0,0,0", "9,20,30", "float"}, {"stack", "3,5,6", "4,9,17", "float"},
      {"stack", "8,19,29", "1,1,1", "float"}, {"stack", "0,7,0", "9,1,30", "float"},
      {"plain", "3,5,6", "4,9,17", "float"},  {"counts", "100,3", "250,60", "int"},
      {"counts", "499,0", "1,70", "int"},
      // More dimensions than a node records.
      {"rank5", "0,0,0,0,0", "2,3,4,5,6", "float"},
      {"rank5", "1,0,2,1,3", "1,3,2,4,3", "float"},
      {"rank8", "0,0,0,0,0,0,0,0", "2,2,3,2,2,3,2,5", "short", "2"},
      {"rank8", "1,0,1,0,1,0,1,2", "1,2,2,2,1,3,1,3", "short", "2"},
      {"rank32", zeros32.c_str(), count32.c_str(), "uchar", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.start + " " + c.count);
    // Every case writes to the same pair of files, so a run must replace the earlier output
    // completely. The slab 4,9,17 of stack leaves 612 floats, or 2448 bytes, and the next case
    // must leave just 4.
    const std::string out = dir.file("out");
    qvtest::RunResult result = runTool(
        "qvunpack", {"-i", file, "-o", out, "-f", std::string("/") + c.field, "-s", c.start,
                     "-c", c.count});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The expected file is named from the words of the case, for instance stack.3,5,6.4,9,17.bin.
    // A new row in the table therefore needs the same slab, spelt the same way, from
    // make_slab_fields.py.
    EXPECT_EQ(readFile(out + ".data"),
              readFile(dir.file(std::string(c.field) + "." + c.start + "." + c.count + ".bin")));
    // The count word goes into the expected dimensions unchanged, so 4,9,17 must come back as
    // [4,9,17], without spaces.
    EXPECT_EQ(readFile(out + ".info"),
              pairtest::infoText("DATASET", std::string("/") + c.field, c.size, c.format,
                                 std::string("[") + c.count + "]"));
  }
  // Without -c the slab runs to the end; without -s it starts at 0.
  qvtest::RunResult toEnd =
      runTool("qvunpack", {"-i", file, "-o", dir.file("end"), "-f", "/counts", "-s", "0,0"});
  EXPECT_EQ(toEnd.status, 0) << toEnd.err;
  EXPECT_EQ(readFile(dir.file("end.data")), readFile(dir.file("counts.bin")));
  qvtest::RunResult fromStart = runTool(
      "qvunpack", {"-i", file, "-o", dir.file("first"), "-f", "/counts", "-c", "1,70"});
  EXPECT_EQ(fromStart.status, 0) << fromStart.err;
  // One row of 70 ints of 4 bytes is 280 bytes. The slab is the whole first row, and values are
  // stored row by row, so it equals the start of the full export.
  EXPECT_EQ(readFile(dir.file("first.data")), readFile(dir.file("counts.bin")).substr(0, 280));
}

// The same high ranks without -s or -c, so that the plain export is held to the same values and
// full dimensions as the slabs.
TEST(QvunpackSlabs, AFieldOfMoreDimensionsThanANodeRecordsExportsWhole) {
  qvtest::ScratchDir dir("unpack-wide");
  const std::string file = makeSlabFields(dir);
  struct Case {
    const char* field;
    const char* size;
    const char* format;
    std::string dims;
  } cases[] = {
      {"rank5", "4", "float", "[2,3,4,5,6]"},
      {"rank8", "2", "short", "[2,2,3,2,2,3,2,5]"},
      {"rank32", "1", "uchar", "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2,3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string out = dir.file(c.field);
    qvtest::RunResult result =
        runTool("qvunpack", {"-i", file, "-o", out, "-f", std::string("/") + c.field});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(out + ".data"), readFile(dir.file(std::string(c.field) + ".bin")));
    EXPECT_EQ(readFile(out + ".info"),
              pairtest::infoText("DATASET", std::string("/") + c.field, c.size, c.format, c.dims));
  }
}

TEST(QvunpackSlabs, ABadSlabEndsWithItsMessageAndNoFiles) {
  qvtest::ScratchDir dir("unpack-bad-slabs");
  const std::string file = makeSlabFields(dir);
  // A second input, because the scalar and attribute cases need objects that are looked up in this
  // file and not in slabs.h5.
  const std::string fields = pairtest::makeFieldsFile(dir);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The whole of stderr, compared exactly. Messages count dimensions from 1. As stack is 9 x 20
    // x 30, its last index in dimension 2 is 19, so start 20 is refused there; start 5 with count
    // 5 would end at 10, past the 9 of dimension 1.
    std::string err;
  } cases[] = {
      {"start past the end", {"-i", file, "-f", "/stack", "-s", "0,20,0"},
       "The slab starts outside the extents of /stack in dimension 2\n"},
      {"count past the end", {"-i", file, "-f", "/stack", "-s", "5,0,0", "-c", "5,1,1"},
       "The slab reaches past the extents of /stack in dimension 1\n"},
      {"count past the end alone", {"-i", file, "-f", "/stack", "-c", "9,20,31"},
       "The slab reaches past the extents of /stack in dimension 3\n"},
      {"start of the wrong rank", {"-i", file, "-f", "/stack", "-s", "0,0"},
       "The slab start '0,0' has 2 numbers, but /stack has 3 dimensions\n"},
      {"count of the wrong rank", {"-i", file, "-f", "/stack", "-c", "1,1,1,1"},
       "The slab count '1,1,1,1' has 4 numbers, but /stack has 3 dimensions\n"},
      {"a scalar", {"-i", fields, "-f", "/scalar_f64", "-s", "0"},
       "The slab start '0' has 1 numbers, but /scalar_f64 has 0 dimensions\n"},
      {"zero count", {"-i", file, "-f", "/stack", "-c", "1,0,1"},
       "The slab count '1,0,1' is not a list of numbers of 1 or more\n"},
      {"negative start", {"-i", file, "-f", "/stack", "-s", "0,-1,0"},
       "The slab start '0,-1,0' is not a list of numbers of 0 or more\n"},
      {"negative count", {"-i", file, "-f", "/stack", "-c", "-1,1,1"},
       "The slab count '-1,1,1' is not a list of numbers of 1 or more\n"},
      {"not a number", {"-i", file, "-f", "/stack", "-s", "0,x,0"},
       "The slab start '0,x,0' is not a list of numbers of 0 or more\n"},
      {"empty entry", {"-i", file, "-f", "/stack", "-s", "0,,0"},
       "The slab start '0,,0' is not a list of numbers of 0 or more\n"},
      {"trailing comma", {"-i", file, "-f", "/stack", "-c", "1,1,1,"},
       "The slab count '1,1,1,' is not a list of numbers of 1 or more\n"},
      {"too large", {"-i", file, "-f", "/stack", "-s", "0,0,99999999999999999999999"},
       "The slab start '0,0,99999999999999999999999' is not a list of numbers of 0 or more\n"},
      {"an attribute", {"-i", fields, "-f", "/ids", "-s", "0,0"},
       "A slab can be exported of a dataset only; /ids is an attribute\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // The output name is added here for all cases, so the table holds only what differs between
    // them.
    args.insert(args.end(), {"-o", dir.file("out")});
    qvtest::RunResult result = runTool("qvunpack", args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    // All cases share this output name and nothing removes it in between, so a file left by one
    // case also fails those after it.
    EXPECT_FALSE(fileExists(dir.file("out.info")));
    EXPECT_FALSE(fileExists(dir.file("out.data")));
  }
}

// Fields after user blocks of 512 B to 64 KiB, chunked with each native
// filter and contiguous, whole and as slabs, with the default budget and
// one that streams slabs smaller than a chunk: what h5py reads.
TEST(QvunpackSlabs, FieldsAfterAUserBlockExportAsH5pyReadsThem) {
  const std::vector<qvtest::UserblockSlab> slabs = qvtest::userblockSlabs();
  // Stops the test if the list is not the full 96 slabs; an empty list would otherwise pass
  // without running the tool once.
  ASSERT_EQ(slabs.size(), 4u * 8u * 3u);
  qvtest::ScratchDir dir("unpack-userblock");
  const std::string out = dir.file("out");
  for (const qvtest::UserblockSlab& slab : slabs) {
    for (const char* budget : {"256M", "20K"}) {
      SCOPED_TRACE(slab.file + " " + slab.field + " " + slab.start + " " + slab.count +
                   ", budget " + budget);
      // Going through env sets the budget for the child process alone and leaves the test's own
      // environment as it was.
      std::vector<std::string> argv{"env", std::string("QV_MEMORY_BUDGET=") + budget,
                                    qvtest::tool("qvunpack"), "-i", slab.file, "-o", out,
                                    "-f", "/" + slab.field};
      // A whole field is exported without slab options, so the plain export is tested too; its
      // start and count then serve only the trace.
      if (!slab.whole) argv.insert(argv.end(), {"-s", slab.start, "-c", slab.count});
      qvtest::RunResult result = qvtest::run(argv);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(readFile(out + ".data"), slab.expected);
    }
  }
}

// Each run is compared with h5py's bytes, not with another run, so a mistake common to all budgets
// would still show. The stack field takes 9 x 20 x 30 x 4 = 21600 bytes, more than the 20K budget,
// while 256M holds it whole.
TEST(QvunpackSlabs, ATinyBudgetGivesTheSameBytesOnOneThreadAndMany) {
  qvtest::ScratchDir dir("unpack-budgets");
  const std::string file = makeSlabFields(dir);
  for (const char* field : {"stack", "plain", "counts"}) {
    for (const char* budget : {"2K", "5000", "20K", "256M"}) {
      for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(std::string(field) + " budget " + budget + ", threads " + threads);
        const std::string out = dir.file("out");
        qvtest::RunResult result = qvtest::run(
            {"env", std::string("QV_MEMORY_BUDGET=") + budget,
             std::string("OMP_NUM_THREADS=") + threads, qvtest::tool("qvunpack"), "-i", file,
             "-o", out, "-f", std::string("/") + field});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(out + ".data"), readFile(dir.file(std::string(field) + ".bin")));
      }
    }
  }
}

}  // namespace

namespace {

// qvpack -z 0 streams the data file into the dataset: a tiny budget (many
// slabs) gives what the default gives, as h5py reads it, on one thread and
// many; a data file cut short mid-stream fails and leaves no file.
TEST(QvpackStreams, ATinyBudgetGivesTheSameFile) {
  qvtest::ScratchDir dir("pack-budgets");
  const std::string file = makeSlabFields(dir);
  for (const char* field : {"stack", "counts"}) {
    // The common stem of the .info and .data files: qvunpack writes the pair under it and qvpack
    // reads it back.
    const std::string pair = dir.file(field);
    ASSERT_EQ(runTool("qvunpack", {"-i", file, "-o", pair, "-f", std::string("/") + field}).status,
              0);
    std::vector<std::string> described;
    for (const char* budget : {"2K", "20K", "256M"}) {
      for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(std::string(field) + " budget " + budget + ", threads " + threads);
        // Field, budget and thread count make the name, such as stack2K1.h5, so no run meets the
        // file of another.
        const std::string packed = dir.file(std::string(field) + budget + threads + ".h5");
        qvtest::RunResult result = qvtest::run(
            {"env", std::string("QV_MEMORY_BUDGET=") + budget,
             std::string("OMP_NUM_THREADS=") + threads, qvtest::tool("qvpack"), "-z", "0", "-i",
             pair, "-o", packed});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::vector<std::string> lines =
            pairtest::describe({{file, std::string("/") + field}, {packed, std::string("/") + field}});
        // Must hold before lines[1] is read: one line per field asked for, the source first and
        // the packed file second.
        ASSERT_EQ(lines.size(), 2u);
        // The same values as the field packed, contiguous.
        std::string original = lines[0];
        EXPECT_NE(lines[1].find("contiguous"), std::string::npos) << lines[1];
        // Only the text from the first bracket on is compared, since the source may be stored
        // differently from the contiguous copy. Both lines must contain a bracket, or substr
        // throws.
        EXPECT_EQ(lines[1].substr(lines[1].find('[')), original.substr(original.find('[')));
      }
    }
  }
  // A data file one byte short: its length is checked before the stream.
  qvtest::writeFile(dir.file("short.info"), readFile(dir.file("stack.info")));
  // The pair left by the loop above is reused: the info file still describes 21600 bytes of stack,
  // while the data file gets 21599.
  std::string bytes = readFile(dir.file("stack.data"));
  qvtest::writeFile(dir.file("short.data"), bytes.substr(0, bytes.size() - 1));
  qvtest::RunResult shortRun =
      runTool("qvpack", {"-z", "0", "-i", dir.file("short"), "-o", dir.file("short.h5")});
  EXPECT_EQ(shortRun.status, 1);
  EXPECT_FALSE(fileExists(dir.file("short.h5")));
}

}  // namespace
