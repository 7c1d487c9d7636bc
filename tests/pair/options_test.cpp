// The command lines of qvunpack and qvpack, run as processes: help, version,
// unknown and missing options, repeated options and the compression level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pair_support.h"

namespace {

using pairtest::runTool;
using qvtest::fileExists;

// The program name comes from qvtest::tool, so the expected message follows whatever that returns.
// runCases compares standard error as a whole, so each character and the final newline count.
std::string unpackUsage() {
  return "Usage: " + qvtest::tool("qvunpack") +
         " [-hdv] -i <inputfile> -o <outputprefix> -f <fieldname\n";
}

// Builds on unpackUsage, so a change to the usage line reaches both the failing cases, which
// expect it on standard error, and the help cases, which expect it as the first line on standard
// output.
std::string unpackHelp() {
  return unpackUsage() +
         "\t[-h]    Prints this help.\n"
         "\t[-d]    Turns on debugging.\n"
         "\t[-v]    Prints the version.\n"
         "\t-i inputfile\n"
         "\t        Specify the hdf file that should be read from.\n"
         "\t-o outputprefix\n"
         "\t        Specify the prefix for the output files, the files.\n"
         "\t        that will be generated are <outputprefix>.data and\n"
         "\t        <outputprefix>.info\n"
         "\t-f fieldname\n"
         "\t        Specify the fieldname that should be dumped to file,\n"
         "\t        should either be a dataset or attribute.\n"
         "\t[-s S1,S2,...]\n"
         "\t        Exports a slab of the dataset starting at these indices,\n"
         "\t        one for each dimension (default: 0 in each).\n"
         "\t[-c C1,C2,...]\n"
         "\t        Exports a slab of these extents, one for each dimension\n"
         "\t        (default: to the end of each).\n";
}

std::string packUsage() {
  return "Usage: " + qvtest::tool("qvpack") +
         " [-hdv] [-z compress level] -i <inputprefix> -o <outputfile>\n";
}

// As with unpackHelp, the text starts with the usage line. Rewording the tool's help means
// changing this copy too, tabs included, since the comparison is for equality.
std::string packHelp() {
  return packUsage() +
         "\t[-h]    Prints this help.\n"
         "\t[-d]    Turns on debugging.\n"
         "\t[-v]    Prints the version.\n"
         "\t[-z lvl]\n"
         "\t        Sets the compression level to lvl, should be between 0-9\n"
         "\t[-k E1,E2,...|auto]\n"
         "\t        Stores the dataset in chunks of these extents, one for each\n"
         "\t        dimension (levels 1-9; default: one chunk of the whole field);\n"
         "\t        auto: chunks for readers of steps and rows, the last two\n"
         "\t        dimensions whole where they fit in about 4 MiB (else split\n"
         "\t        evenly until they do), 1 along the others\n"
         "\t[-s]    Shuffles the bytes of each chunk before compressing it\n"
         "\t-i inputprefix\n"
         "\t        Specify the prefix for the input files, the files\n"
         "\t        that will be read are <inputprefix>.info and\n"
         "\t        <inputprefix>.data\n"
         "\t-o outputfile\n"
         "\t        Specify the name of the HDF file to be generated.\n";
}

// Serves two outcomes: it is the whole standard output when the version is asked for, and the
// first line on standard error, ahead of the usage, when an option is unknown. A missing option
// gives the usage alone.
const std::string kUnpackVersion = "QVUNPACK: Version 0.1\n";
const std::string kPackVersion = "QVPACK: Version 0.1\n";
const std::string kLevelMessage = "Compression must be set to between 0 and 9\n";

// One command line and all it must show. The rows fill it by position, so a new field belongs at
// the end with a default, or each row has to change.
struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::string made;  // the file that must appear ("" : none of out.* and packed.h5)
  // The default lets rows that expect nothing on standard output stop after made; those rows then
  // still check that standard output is empty.
  std::string out = "";  // help and version asked for go to standard output
};

// Runs the cases one after another in the same directory, which holds the input files the caller
// made. Each case is judged by its status, both output streams and which files appear.
void runCases(const char* program, const std::vector<Case>& cases, const qvtest::ScratchDir& dir) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outputs of the previous case have to go first, or a file left by a successful run would
    // satisfy or break the existence checks of the next. A name that is not there makes remove
    // fail, which is of no interest here.
    for (const char* name : {"out.info", "out.data", "other.info", "packed.h5", "other.h5"}) {
      std::remove(dir.file(name).c_str());
    }
    // The working directory is the scratch directory, so relative names in the arguments, such as
    // "out" or "packed.h5", are the files that dir.file names in the loops around this call.
    qvtest::RunResult result = runTool(program, c.args, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.out);
    for (const char* name : {"out.info", "other.info", "packed.h5", "other.h5"}) {
      // Compares both ways: the file named by made must exist and the others must not. With made
      // "out.info", a run that also wrote other.info fails; with made "" no name matches, so all
      // four must be absent.
      EXPECT_EQ(fileExists(dir.file(name)), c.made == name) << name;
    }
  }
}

TEST(QvunpackOptions, HelpVersionUnknownMissingAndRepeated) {
  qvtest::ScratchDir dir("unpack-options");
  pairtest::makeFieldsFile(dir);  // fields.h5 in the working directory
  // The rows fix that options take effect from left to right: "-x -h" fails at -x, while "-h -x"
  // prints the help and ends with 0. A word after -i is its argument even when it reads "--help",
  // so that row fails for want of the other options. Options after "--" or a plain word are not
  // seen, and of repeated options the last one counts.
  const std::vector<Case> cases = {
      {"help", {"-h"}, 0, "", "", unpackHelp()},
      {"help after other options", {"-i", "fields.h5", "-h"}, 0, "", "", unpackHelp()},
      {"help with the slash marker", {"/h"}, 0, "", "", unpackHelp()},
      {"version", {"-v"}, 0, "", "", kUnpackVersion},
      {"the help word", {"--help"}, 0, "", "", unpackHelp()},
      {"the help word after other options", {"-i", "fields.h5", "--help"}, 0, "", "", unpackHelp()},
      {"the version word", {"--version"}, 0, "", "", kUnpackVersion},
      {"the help word as an argument", {"-i", "--help"}, 1, unpackUsage(), ""},
      {"debug and version in one word", {"-dv"}, 0, "", "", kUnpackVersion},
      {"unknown option", {"-x"}, 1, kUnpackVersion + unpackUsage(), ""},
      {"unknown option before help", {"-x", "-h"}, 1, kUnpackVersion + unpackUsage(), ""},
      {"help before an unknown option", {"-h", "-x"}, 0, "", "", unpackHelp()},
      {"a colon letter", {"-:"}, 1, kUnpackVersion + unpackUsage(), ""},
      {"z is not an option here", {"-z", "1", "-i", "fields.h5", "-o", "out", "-f", "/scale"}, 1,
       kUnpackVersion + unpackUsage(), ""},
      {"no options", {}, 1, unpackUsage(), ""},
      {"no field", {"-i", "fields.h5", "-o", "out"}, 1, unpackUsage(), ""},
      {"no input", {"-o", "out", "-f", "/scale"}, 1, unpackUsage(), ""},
      {"field option last without argument", {"-i", "fields.h5", "-o", "out", "-f"}, 1,
       unpackUsage(), ""},
      {"options end at --", {"-i", "fields.h5", "--", "-o", "out", "-f", "/scale"}, 1,
       unpackUsage(), ""},
      {"options end at a plain word", {"-i", "fields.h5", "word", "-o", "out", "-f", "/scale"}, 1,
       unpackUsage(), ""},
      {"all given", {"-i", "fields.h5", "-o", "out", "-f", "/scale"}, 0, "", "out.info"},
      {"arguments joined to their letters", {"-ifields.h5", "-oout", "-f/scale"}, 0, "",
       "out.info"},
      {"second input counts", {"-i", "none.h5", "-i", "fields.h5", "-o", "out", "-f", "/scale"}, 0,
       "", "out.info"},
      {"second prefix counts", {"-i", "fields.h5", "-o", "other", "-o", "out", "-f", "/scale"}, 0,
       "", "out.info"},
      {"second field counts", {"-i", "fields.h5", "-o", "out", "-f", "/nope", "-f", "/scale"}, 0,
       "", "out.info"},
  };
  runCases("qvunpack", cases, dir);
}

TEST(QvpackOptions, HelpVersionUnknownMissingRepeatedAndLevels) {
  qvtest::ScratchDir dir("pack-options");
  // A valid pair: [2,2] elements of 4 bytes make 16 bytes, which is what the four ints below take.
  // A case that fails therefore does so because of its options and not because of its input.
  qvtest::writeFile(dir.file("in.info"), pairtest::infoText("DATASET", "/x", "4", "int", "[2,2]"));
  qvtest::writeFile(dir.file("in.data"), pairtest::bytesOf<int>({1, 2, 3, 4}));
  const std::vector<std::string> pair = {"-i", "in", "-o", "packed.h5"};
  // Puts the options under test in front of a complete -i and -o, so nothing else is missing. The
  // vector is taken by value, since it is extended and returned; pair is held by reference and
  // outlives the calls.
  auto with = [&pair](std::vector<std::string> options) {
    options.insert(options.end(), pair.begin(), pair.end());
    return options;
  };
  // A level is checked when it is met: "-z 10 -h" is refused, while "-h -z 10" prints the help.
  // For "second output counts", runCases also sees to it that other.h5, the overridden name, is
  // not created.
  const std::vector<Case> cases = {
      {"help", {"-h"}, 0, "", "", packHelp()},
      {"help after other options", {"-i", "in", "-h"}, 0, "", "", packHelp()},
      {"version", {"-v"}, 0, "", "", kPackVersion},
      {"the help word", {"--help"}, 0, "", "", packHelp()},
      {"the version word", {"--version"}, 0, "", "", kPackVersion},
      {"the version word after other options", {"-i", "in", "--version"}, 0, "", "", kPackVersion},
      {"unknown option", {"-x"}, 1, kPackVersion + packUsage(), ""},
      {"unknown option before help", {"-x", "-h"}, 1, kPackVersion + packUsage(), ""},
      {"f is not an option here", with({"-f", "/x"}), 1, kPackVersion + packUsage(), ""},
      {"no options", {}, 1, packUsage(), ""},
      {"no output", {"-i", "in"}, 1, packUsage(), ""},
      {"no input", {"-o", "packed.h5"}, 1, packUsage(), ""},
      {"output option last without argument", {"-i", "in", "-o"}, 1, packUsage(), ""},
      {"level 10", with({"-z", "10"}), 1, kLevelMessage, ""},
      {"level -1", with({"-z", "-1"}), 1, kLevelMessage, ""},
      {"level beyond 64 bits", with({"-z", "99999999999999999999"}), 1, kLevelMessage, ""},
      {"level refused before help", {"-z", "10", "-h"}, 1, kLevelMessage, ""},
      {"help before a bad level", {"-h", "-z", "10"}, 0, "", "", packHelp()},
      {"level 0", with({"-z", "0"}), 0, "", "packed.h5"},
      {"second input counts", {"-i", "none", "-i", "in", "-o", "packed.h5"}, 0, "", "packed.h5"},
      {"second output counts", {"-i", "in", "-o", "other.h5", "-o", "packed.h5"}, 0, "",
       "packed.h5"},
  };
  runCases("qvpack", cases, dir);
}

// The level each command line gives (its options follow -i and -o), as the
// stored dataset shows it.
TEST(QvpackOptions, CompressionLevelOfTheDataset) {
  qvtest::ScratchDir dir("pack-levels");
  qvtest::writeFile(dir.file("in.info"), pairtest::infoText("DATASET", "/x", "4", "int", "[2,2]"));
  qvtest::writeFile(dir.file("in.data"), pairtest::bytesOf<int>({1, 2, 3, 4}));
  struct Level {
    std::vector<std::string> options;
    const char* layout;
  };
  // Text that does not start with a number acts as level 0, hence contiguous, and in " 3abc" the
  // leading blank and the trailing letters are ignored, giving 3. A final -z without its level
  // leaves the default of 6.
  const Level levels[] = {
      {{}, "chunked=(2, 2) gzip=6"},
      {{"-z", "0"}, "contiguous"},
      {{"-z", "9"}, "chunked=(2, 2) gzip=9"},
      {{"-z", "abc"}, "contiguous"},
      {{"-z", " 3abc"}, "chunked=(2, 2) gzip=3"},
      {{"-z1"}, "chunked=(2, 2) gzip=1"},
      {{"-z", "1", "-z", "9"}, "chunked=(2, 2) gzip=9"},
      {{"-z"}, "chunked=(2, 2) gzip=6"},  // the last word, without its level
  };
  std::vector<std::pair<std::string, std::string>> toDescribe;
  for (std::size_t i = 0; i < sizeof levels / sizeof levels[0]; ++i) {
    // Each command line gets its own output file, so all of them still exist when they are
    // described together after the loop.
    std::string output = dir.file("level" + std::to_string(i) + ".h5");
    // The options go last here, unlike in the test above, because the row with a lone "-z" needs
    // it to be the final word; otherwise it would take "-i" as its level.
    std::vector<std::string> args{"-i", "in", "-o", output};
    args.insert(args.end(), levels[i].options.begin(), levels[i].options.end());
    qvtest::RunResult result = runTool("qvpack", args, dir.path());
    EXPECT_EQ(result.status, 0) << i;
    EXPECT_EQ(result.err, "") << i;
    toDescribe.push_back({output, "/x"});
  }
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  // Lines are matched to levels by index alone, so a differing count has to stop the test before
  // the loop pairs them wrongly or runs past the end of levels.
  ASSERT_EQ(lines.size(), toDescribe.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // For the first row this gives "dataset /x <i4 (2, 2) chunked=(2, 2) gzip=6 [[1, 2], [3, 4]]":
    // type, shape, layout and values in one comparison, so a wrong value fails as surely as a
    // wrong level.
    EXPECT_EQ(lines[i], std::string("dataset /x <i4 (2, 2) ") + levels[i].layout +
                            " [[1, 2], [3, 4]]")
        << i;
  }
}

}  // namespace
