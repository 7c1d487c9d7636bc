// qvunpack's refusals: each ends with status 1 and its message, and leaves
// no file of the pair behind, an existing pair as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "pair_support.h"

namespace {

using pairtest::runTool;
using qvtest::fileExists;
using qvtest::readFile;

// Runs qvunpack on inputs it has to refuse and compares its exit status, error text and the files
// at the output prefix with tables of cases local to each test. Inputs come from Python scripts,
// pairtest::makeFieldsFile or the fixture directory, and the output goes to a scratch directory
// that each test makes for itself. Where a refusal borders on something that works, such as the
// longest prefix, a spelled-out name or an intact file, the same test checks the working side too.
// Left tells the step-by-step test what must be at the prefix after a run: nothing new, or the
// earlier pair with its old bytes.
enum class Left { Nothing, OldPair };

// A chunk its decoder refuses: without -d, the decoder's reason and the
// chunk's place come before the program's line, and no pair is left.
TEST(QvunpackFailures, ADamagedChunkSaysWhyWithoutDebugging) {
  qvtest::ScratchDir dir("unpack-damaged");
  const std::string file = dir.file("damaged.h5");
  qvtest::RunResult made = qvtest::runPython("pair/make_damaged_chunks.py", {file});
  // The cases below all read the file this script writes, so a failed script ends the test here
  // and shows its own error output.
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    const char* field;
    // Holds the reason without its line break: the exact comparison adds it, while the search in
    // the -d output needs only the text.
    std::string reason;
  } cases[] = {
      {"/gzip", "the gzip stream of chunk [0,30] is damaged (inflate: incorrect data check)"},
      {"/shuffle_gzip",
       "the gzip stream of chunk [0,30] is damaged (inflate: incorrect data check)"},
      {"/fletcher32",
       "the fletcher32 stream of chunk [0,30] is damaged (its checksum does not match its "
       "bytes)"},
      {"/lzf", "the lzf stream of chunk [0,30] is damaged (lzf: the data do not check out)"},
      {"/bzip2",
       "the bzip2 stream of chunk [0,30] is damaged (bzip2: it does not begin as a stream)"},
      {"/lz4",
       "the lz4 stream of chunk [0,30] is damaged (lz4: its header gives 2401 bytes, not "
       "2400)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // All cases share this prefix, so a file wrongly left by one case also fails the checks of the
    // next.
    const std::string prefix = dir.file("out");
    qvtest::RunResult run = runTool("qvunpack", {"-i", file, "-o", prefix, "-f", c.field});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The whole error text is compared, so the reason has to come first, the program's line
    // second, and nothing else may be printed.
    EXPECT_EQ(run.err, c.reason + "\nFailed to fetch data\n");
    EXPECT_FALSE(fileExists(prefix + ".info"));
    EXPECT_FALSE(fileExists(prefix + ".data"));
    // With -d the reason is said once, among the library's lines.
    qvtest::RunResult debugged =
        runTool("qvunpack", {"-d", "-i", file, "-o", prefix, "-f", c.field});
    EXPECT_EQ(debugged.status, 1);
    std::size_t at = debugged.err.find(c.reason);
    EXPECT_NE(at, std::string::npos) << debugged.err;
    // When the first search finds nothing, at is npos and at + 1 wraps to 0; this search then
    // covers the whole text and finds nothing either, so only the check above fails. Otherwise it
    // starts one character past the first hit and catches a repeated reason.
    EXPECT_EQ(debugged.err.find(c.reason, at + 1), std::string::npos) << debugged.err;
  }
  // A chunk larger than the slab buffers, inflated from the file in
  // windows, is said the same way.
  const std::string prefix = dir.file("windowed");
  // The tool is started through env so that the small memory budget applies to this one run and
  // not to the test process.
  qvtest::RunResult windowed =
      qvtest::run({"/usr/bin/env", "QV_MEMORY_BUDGET=1K", qvtest::tool("qvunpack"), "-i", file,
                   "-o", prefix, "-f", "/gzip"});
  EXPECT_EQ(windowed.status, 1);
  EXPECT_EQ(windowed.out, "");
  // Index 0 is the /gzip row, the field asked for in this run, so that row has to stay first in
  // the table.
  EXPECT_EQ(windowed.err, cases[0].reason + "\nFailed to fetch data\n");
  EXPECT_FALSE(fileExists(prefix + ".info"));
  EXPECT_FALSE(fileExists(prefix + ".data"));
}

TEST(QvunpackFailures, EachStepRefusesWithItsMessage) {
  qvtest::ScratchDir dir("unpack-failures");
  std::string fields = pairtest::makeFieldsFile(dir);
  std::string out = dir.file("out");
  // A directory already sits where the data file would go, so opening it for writing fails with
  // "Is a directory", even for a user whom permissions would not stop.
  mkdir(dir.file("out_dir.data").c_str(), 0700);
  // /dev/full can be opened but answers each write with "No space left on device", which moves the
  // failure from the opening of the data file to the writing of the field.
  symlink("/dev/full", dir.file("full.data").c_str());
  // A prefix of 506 characters, in directories short enough for the system.
  std::string deep = dir.path();
  for (char letter : {'a', 'b'}) {
    deep += "/" + std::string(200, letter);
    mkdir(deep.c_str(), 0700);
  }
  // Fills the path up to exactly 506 characters. With a scratch path of 40, deep has 40 + 2 * 201
  // = 442, and 506 - 442 - 1 leaves 63 letters after the slash. The subtraction is unsigned, so a
  // scratch path longer than 103 characters would wrap it to a huge count.
  std::string longPrefix = deep + "/" + std::string(506 - deep.size() - 1, 'p');

  struct Case {
    const char* name;
    // The arguments without -o: the loop appends it from prefix, which it also needs to find the
    // pair's two files.
    std::vector<std::string> args;
    std::string prefix;
    std::string err;
    Left left;
  };
  // The rows stop the tool at different points: opening the input, selecting the field, checking
  // its name or the prefix, opening either output file, and writing the values. For the rows that
  // fail at the data file, Left::Nothing also means that no info file may remain.
  const Case cases[] = {
      {"group", {"-i", fields, "-f", "/group"}, out,
       "Specified field was not a dataset or attribute.\n", Left::Nothing},
      {"committed type", {"-i", fields, "-f", "/T"}, out,
       "Specified field was not a dataset or attribute.\n", Left::Nothing},
      {"no such field", {"-i", fields, "-f", "/nope"}, out,
       "Failed to select field '/nope' from file '" + fields + "'\n", Left::Nothing},
      {"name without slash", {"-i", fields, "-f", "f32"}, out,
       "Failed to select field 'f32' from file '" + fields + "'\n", Left::Nothing},
      {"library reason with -d", {"-d", "-i", fields, "-f", "/nope"}, out,
       "Could not find any node called '/nope'\nFailed to select field '/nope' from file '" +
           fields + "'\n",
       Left::Nothing},
      {"no input file", {"-i", dir.file("none.h5"), "-f", "/f32"}, out,
       "Failed to open HDF file.\n" + dir.file("none.h5") + ": No such file or directory\n",
       Left::Nothing},
      {"existing pair untouched", {"-i", fields, "-f", "/group"}, dir.file("old"),
       "Specified field was not a dataset or attribute.\n", Left::OldPair},
      {"info file cannot be made", {"-i", fields, "-f", "/f32"}, dir.file("missing/out"),
       "Failed to open info file '" + dir.file("missing/out") +
           ".info' for writing\nNo such file or directory\n",
       Left::Nothing},
      {"data file cannot be made", {"-i", fields, "-f", "/f32"}, dir.file("out_dir"),
       "Failed to open data file '" + dir.file("out_dir") + ".data' for writing\nIs a directory\n",
       Left::Nothing},
      {"data file full", {"-i", fields, "-f", "/f32"}, dir.file("full"),
       "Failed to write datafield\nNo space left on device\n", Left::Nothing},
      {"name with a comment mark", {"-i", fields, "-f", "/hash#tag"}, out,
       "The field name /hash#tag holds a line break or '#', which an info file cannot carry\n",
       Left::Nothing},
      {"name with a line break", {"-i", fields, "-f", "/line\nbreak"}, out,
       "The field name /line\nbreak holds a line break or '#', which an info file cannot "
       "carry\n",
       Left::Nothing},
      {"name with a carriage return", {"-i", fields, "-f", "/carriage\r"}, out,
       "The field name /carriage\r holds a line break or '#', which an info file cannot carry\n",
       Left::Nothing},
      {"prefix too long", {"-i", fields, "-f", "/f32"}, longPrefix + "q",
       "The output prefix has 507 characters, at most 506 are allowed\n", Left::Nothing},
  };
  // Both files must be there before the loop starts, as one row uses them as its existing pair.
  // Their text is no valid pair; it only has to be recognised afterwards.
  qvtest::writeFile(dir.file("old.info"), "old info");
  qvtest::writeFile(dir.file("old.data"), "old data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", c.prefix});
    // A data file that was there (a directory, a link to a device) stays.
    bool dataBefore = fileExists(c.prefix + ".data");
    qvtest::RunResult result = runTool("qvunpack", args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    std::string info = c.prefix + ".info";
    switch (c.left) {
      case Left::Nothing:
        EXPECT_FALSE(fileExists(info));
        // For most rows dataBefore is false and this demands that no data file appeared. For the
        // out_dir and full prefixes it is true, and this demands that the directory or the link
        // was not removed in the clean-up.
        EXPECT_EQ(fileExists(c.prefix + ".data"), dataBefore);
        break;
      case Left::OldPair:
        EXPECT_EQ(readFile(info), "old info");
        EXPECT_EQ(readFile(c.prefix + ".data"), "old data");
        break;
    }
  }
  // The longest prefix still fits.
  qvtest::RunResult fits = runTool("qvunpack", {"-i", fields, "-o", longPrefix, "-f", "/scale"});
  EXPECT_EQ(fits.status, 0) << fits.err;
  // The field /scale is a single 4-byte float, so its data file has 4 bytes.
  EXPECT_EQ(readFile(longPrefix + ".data").size(), 4u);
}

// A field the scan left out of its list cannot be selected; qvunpack says
// which object was left out and why, after its own message.
TEST(QvunpackFailures, AFieldLeftOutOfTheListSaysWhy) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  qvtest::ScratchDir dir("unpack-left-out");
  const std::string clash = qvtest::fixturePath("clash");
  const std::string names = qvtest::fixturePath("names");
  // Two rows share this text: whether the field lies one or two levels below /g, the message names
  // the group that was left out and not the field asked for.
  const std::string group = "qvunpack: '/g' is both an attribute and a group in '" + clash +
                            "'; the group and all below it are not listed\n";
  // 7 characters and 300 more make a full name of 307, above the limit of 255 that the message
  // gives.
  const std::string longName = "/apple/" + std::string(300, 'N');
  struct Case {
    const char* name;
    std::string file;
    std::string field;
    // Includes its line break, and is empty where no left-out object explains the failure.
    std::string reason;
  } cases[] = {
      {"dataset below a left-out group", clash, "/g/units", group},
      {"attribute deeper below it", clash, "/g/units/unit", group},
      {"dataset sharing a group attribute's name", clash, "/grp/m/x",
       "qvunpack: '/grp/m' is both an attribute and a dataset in '" + clash +
           "'; the dataset and its attributes are not listed\n"},
      {"attribute of a name too long", names, longName,
       "qvunpack: '" + longName + "' in '" + names +
           "' has a full name longer than 255 characters; the attribute is not listed\n"},
      {"a field never there", clash, "/nope", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RunResult result =
        runTool("qvunpack", {"-i", c.file, "-o", dir.file("out"), "-f", c.field});
    EXPECT_EQ(result.status, 1);
    // With an empty reason this requires the selection message alone, so a field that never
    // existed must not be blamed on an object left out elsewhere in the same file.
    EXPECT_EQ(result.err,
              "Failed to select field '" + c.field + "' from file '" + c.file + "'\n" + c.reason);
    EXPECT_FALSE(fileExists(dir.file("out.info")));
  }
}

// A name both an attribute and a group, dataset or type hold is refused
// with one line naming both; each is exported by the name that spells it
// out, and the attributes of such a dataset by their plain names.
TEST(QvunpackFailures, ANameThatMeansTwoThingsIsRefusedAndEachHalfReached) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  qvtest::ScratchDir dir("unpack-clash");
  const std::string clash = qvtest::fixturePath("clash");
  const std::string netcdf = qvtest::fixturePath("netcdf");
  struct Refused {
    std::string file;
    std::string field;
    std::string owner;
    std::string other;  // its kind
    // The spelled-out names put '#' in different places: the object is its path, '#' and its kind,
    // the attribute is its owner's path, '#' and its own name. So /grp/m splits into
    // /grp/m#dataset and /grp#m, and for an owner that is the root the second form becomes /#d.
    std::string object;
    std::string attribute;
  } refused[] = {
      {clash, "/d", "/", "dataset", "/d#dataset", "/#d"},
      {clash, "/g", "/", "group", "/g#group", "/#g"},
      {clash, "/t", "/", "type", "/t#type", "/#t"},
      {clash, "/grp/m", "/grp", "dataset", "/grp/m#dataset", "/grp#m"},
      {netcdf, "/time", "/", "dataset", "/time#dataset", "/#time"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.field);
    qvtest::RunResult result =
        runTool("qvunpack", {"-i", c.file, "-o", dir.file("out"), "-f", c.field});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "'" + c.field + "' in '" + c.file + "' is both an attribute of '" +
                              c.owner + "' and a " + c.other + "; '-f " + c.object +
                              "' asks for the " + c.other + " and '-f " + c.attribute +
                              "' for the attribute\n");
    EXPECT_FALSE(fileExists(dir.file("out.info")));
    EXPECT_FALSE(fileExists(dir.file("out.data")));
  }
  // Gives the values' bytes as they lie in memory, in this machine's byte order, which is how the
  // data file holds them: two shorts make 4 bytes.
  auto bytesOf = [](const auto& values) {
    return std::string(reinterpret_cast<const char*>(values.data()),
                       values.size() * sizeof(values[0]));
  };
  struct Reached {
    std::string file;
    std::string field;
    // The info file names the field by its plain path, without the '#' part: /#d and /d#dataset
    // both give /d, and the kind tells them apart.
    std::string info;
    // A string's bytes come without a terminator: "the whole run" is 13 bytes, the size in its
    // info text.
    std::string data;
  } reached[] = {
      {clash, "/#d", pairtest::infoText("ATTRIBUTE", "/d", "4", "int", "[0]"),
       bytesOf(std::vector<int>{2})},
      {clash, "/d#dataset", pairtest::infoText("DATASET", "/d", "2", "short", "[2]"),
       bytesOf(std::vector<short>{0, 1})},
      {clash, "/d/scale", pairtest::infoText("ATTRIBUTE", "/d/scale", "8", "double", "[0]"),
       bytesOf(std::vector<double>{0.5})},
      {clash, "/grp#m", pairtest::infoText("ATTRIBUTE", "/grp/m", "4", "int", "[0]"),
       bytesOf(std::vector<int>{5})},
      {clash, "/grp/m#dataset", pairtest::infoText("DATASET", "/grp/m", "4", "int", "[0]"),
       bytesOf(std::vector<int>{6})},
      {netcdf, "/time#dataset", pairtest::infoText("DATASET", "/time", "8", "double", "[3]"),
       bytesOf(std::vector<double>{1, 2, 3})},
      {netcdf, "/#time", pairtest::infoText("ATTRIBUTE", "/time", "13", "string", "[0]"),
       "the whole run"},
      {netcdf, "/time/units", pairtest::infoText("ATTRIBUTE", "/time/units", "4", "string", "[0]"),
       "days"},
  };
  for (const Reached& c : reached) {
    SCOPED_TRACE(c.field);
    // Each run overwrites the pair of the one before, so old bytes must not survive a shorter
    // field: "days" follows 13 bytes of text and must leave a file of 4.
    const std::string out = dir.file("half");
    qvtest::RunResult result = runTool("qvunpack", {"-i", c.file, "-o", out, "-f", c.field});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(out + ".info"), c.info);
    EXPECT_EQ(readFile(out + ".data"), c.data);
  }
  // A group is no field, by whichever name.
  qvtest::RunResult group =
      runTool("qvunpack", {"-i", clash, "-o", dir.file("g"), "-f", "/g#group"});
  EXPECT_EQ(group.status, 1);
  // The name is no longer ambiguous, so the refusal is the ordinary one for a group.
  EXPECT_EQ(group.err, "Specified field was not a dataset or attribute.\n");
}

}  // namespace

// Files whose end of allocation stops inside a dataset's stored values
// (make_short_allocation.py): HDF5 reads nothing past it, and qvunpack
// ends as h5py does, with the chunk read whole and in windows.
TEST(QvunpackFailures, ValuesPastTheEndOfAllocationAreNotRead) {
  qvtest::ScratchDir dir("short-allocation");
  qvtest::RunResult made = qvtest::runPython("pair/make_short_allocation.py", {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    const char* name;
    bool reads;  // h5py reads it
  } cases[] = {{"contiguous", false}, {"chunked", false}, {"gzip", false},
               {"large", false},      {"whole", true}};
  for (const Case& c : cases) {
    const std::string name = c.name;
    // The .bin file holds the expected values and must exist exactly for the rows marked as
    // readable. If not, the table and the script disagree and judging the tool would mean nothing.
    ASSERT_EQ(fileExists(dir.file(name + ".bin")), c.reads) << name;
    for (const char* budget : {"64K", "256M"}) {
      SCOPED_TRACE(name + " budget " + budget);
      // The budget is part of the prefix, so the run with 256M cannot pass on files left by the
      // run with 64K.
      const std::string out = dir.file(name + budget);
      const qvtest::RunResult result =
          qvtest::run({"env", std::string("QV_MEMORY_BUDGET=") + budget, qvtest::tool("qvunpack"),
                       "-i", dir.file(name + ".h5"), "-o", out, "-f", "/d"});
      if (c.reads) {
        EXPECT_EQ(result.status, 0) << result.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the raw bytes of both files.
        EXPECT_TRUE(readFile(out + ".data") == readFile(dir.file(name + ".bin")));
      } else {
        EXPECT_EQ(result.status, 1);
        // Unlike a damaged chunk, a short allocation brings no line with a reason, under either
        // budget.
        EXPECT_EQ(result.err, "Failed to fetch data\n");
        EXPECT_FALSE(fileExists(out + ".data"));
        EXPECT_FALSE(fileExists(out + ".info"));
      }
    }
  }
}
