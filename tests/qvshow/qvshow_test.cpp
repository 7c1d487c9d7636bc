// qvshow, run as a program: its listings of the h5py fixtures, its usage,
// version and failure texts, and its exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// The usage text starts with the very path that qvshow() below puts in argv[0], so both must come
// from qvtest::tool. These constants are built at start-up in the order they stand here, and
// kFullUsage copies this one, so it must stay first.
const std::string kUsage = "Usage: " + qvtest::tool("qvshow") + " [-hdv] hdffile\n";
// Help goes to standard output with status 0. The short usage alone goes to standard error with
// status 1, so a new option changes only this text unless it also joins the bracketed letters in
// kUsage.
const std::string kFullUsage = kUsage +
                               "\t[-h]    Prints this help.\n"
                               "\t[-d]    Turns on debugging.\n"
                               "\t[-v]    Prints the version.\n"
                               "\thdffile The name of the HDF5 file that should be listed\n"
                               "\t[-l]    Lists each node with its format, extents, storage and "
                               "value.\n"
                               "\t[-j]    Lists each node as one line of JSON.\n"
                               "\t[-g group] Lists only that group and all below it.\n"
                               "\t[-r refs.json] Writes the chunk references for zarr and fsspec.\n"
                               "\t[-u URL] The file's URL in the references (default: its path).\n"
                               "\t[-I BYTES] Inlines chunks of at most BYTES bytes (default 500).\n"
                               "\t[-H report.html] Writes a one-page HTML report of the file.\n"
                               "\t[-W width] The report's pictures are at most this many pixels "
                               "wide (default 256).\n"
                               "\t[-P N]   The report pictures, and draws lines of, the N largest fields "
                               "(default 500).\n";
// Printed alone on standard output for the version options, and on standard error ahead of kUsage
// when an option is not known.
const std::string kVersion = "QVSHOW: Version 0.1\n";

// Runs qvshow in cwd (the fixture directory unless given). Files are named
// relative to it: a word starting with '/' would be read as an option.
qvtest::RunResult qvshow(const std::vector<std::string>& words, const std::string& cwd = "") {
  // The program comes first and the words follow unchanged, so a case with no words still runs
  // qvshow, with an empty command line.
  std::vector<std::string> argv{qvtest::tool("qvshow")};
  argv.insert(argv.end(), words.begin(), words.end());
  // An empty cwd stands for the fixture directory. Running there keeps file names bare, so the
  // expected messages can say 'clash.h5' wherever the fixtures were made.
  return qvtest::run(argv, cwd.empty() ? qvtest::fixtureDir() : cwd);
}

// Each fixture has its expected output in files beside it: .listing for standard output and
// .leftout for standard error. Both are compared whole, so order and spacing count as well as
// content.
TEST(Qvshow, ListsEveryFixtureAsTheEnumerationExpects) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  std::vector<std::string> names = qvtest::fixtureNames();
  // With no names the loop below would run zero times and the test would pass without checking
  // anything.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    qvtest::RunResult r = qvshow({name + ".h5"});
    // Objects the listing leaves out are named on standard error, and make
    // the run a failure.
    std::string leftOut = qvtest::readFile(qvtest::fixturePath(name, ".leftout"));
    EXPECT_FALSE(r.signaled);
    // An empty .leftout text stands for a complete listing: status 0 and a silent standard error.
    // Any text there means status 1, with the listing still printed.
    EXPECT_EQ(r.status, leftOut.empty() ? 0 : 1);
    EXPECT_EQ(r.err, leftOut);
    EXPECT_EQ(r.out, qvtest::readFile(qvtest::fixturePath(name, ".listing")));
  }
}

// Objects the scan leaves out are named after the listing, one line each by
// the top of what is left out, whatever the debug level, and the run fails.
TEST(Qvshow, NamesWhatTheListingLeavesOut) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  // This name has 201 characters, so the group itself fits within 255. A member of 60 letters
  // brings it to 201 + 1 + 60 = 262, and that member is left out.
  const std::string longGroup = "/" + std::string(200, 'L');
  // 127 levels of "/d" make 254 characters, which still fit. The attribute "/z" below them makes
  // 256, one past the limit of 255, so this case sits right at the edge.
  std::string deep;
  for (int level = 0; level < 127; ++level) deep += "/d";
  // The first word must be the file name, as the loop derives the expected listing from it. err is
  // the whole of standard error, so the order of its lines is checked too.
  struct Case {
    const char* label;
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {"h5py names shared with attributes", {"clash.h5"},
       "qvshow: '/d' is both an attribute and a dataset in 'clash.h5'; the dataset and its "
       "attributes are not listed\n"
       "qvshow: '/g' is both an attribute and a group in 'clash.h5'; the group and all below it "
       "are not listed\n"
       "qvshow: '/grp/m' is both an attribute and a dataset in 'clash.h5'; the dataset and its "
       "attributes are not listed\n"
       "qvshow: '/t' is both an attribute and a type in 'clash.h5'; the type is not listed\n"},
      {"netCDF-4 global attribute and variable", {"netcdf.h5"},
       "qvshow: '/time' is both an attribute and a dataset in 'netcdf.h5'; the dataset and its "
       "attributes are not listed\n"},
      {"long names and a group's attribute", {"names.h5"},
       "qvshow: '" + longGroup + "/" + std::string(60, 'A') +
           "' in 'names.h5' has a full name longer than 255 characters; the attribute is not "
           "listed\n"
           "qvshow: '" + longGroup + "/" + std::string(60, 'S') +
           "' in 'names.h5' has a full name longer than 255 characters; the dataset and its "
           "attributes are not listed\n"
           "qvshow: '/apple/" + std::string(300, 'N') +
           "' in 'names.h5' has a full name longer than 255 characters; the attribute is not "
           "listed\n"
           "qvshow: '" + deep +
           "/z' in 'names.h5' has a full name longer than 255 characters; the attribute is not "
           "listed\n"
           "qvshow: '/g/x' is both an attribute and a group in 'names.h5'; the group and all "
           "below it are not listed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Dropping the last three characters removes ".h5": "clash.h5" becomes "clash", whose .listing
    // holds what is still printed. An option as the first word would break this.
    const std::string listing = qvtest::readFile(qvtest::fixturePath(
        c.words[0].substr(0, c.words[0].size() - 3), ".listing"));
    qvtest::RunResult quiet = qvshow(c.words);
    // Leaving something out fails the run, but the rest of the listing is still written in full.
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, listing);
    EXPECT_EQ(quiet.err, c.err);
  }
  // With -d the library's own reasons come first, then the same lines.
  qvtest::RunResult talking = qvshow({"-d", "clash.h5"});
  // The expected text ends with cases[0].err, so the clash.h5 case must stay first in the table.
  // The debug lines also mention /g/units, while the closing lines name only /g, the top of what
  // was left out.
  EXPECT_EQ(talking.status, 1);
  EXPECT_EQ(talking.err,
            "Node /d already exists\n"
            "Tree structure not built correct, missing group or dataset /d\n"
            "Node /g already exists\n"
            "Tree structure not built correct, missing group or dataset /g\n"
            "Tree structure not built correct, missing group or dataset /g/units\n"
            "Node /grp/m already exists\n"
            "Node /t already exists\n" +
                cases[0].err);
}

// Pins the layout itself: the name padded to 40 columns, then "is" and one of the four kind words.
// An object's attributes come directly after it and before its members, as /g/zz and /g/ga come
// before /g/d. They are not sorted by name: /b stands before /a. The root has no line of its own.
TEST(Qvshow, ListingLinesAndKindWords) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  qvtest::RunResult r = qvshow({"order.h5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "/b                                       is an attribute\n"
            "/a                                       is an attribute\n"
            "/e                                       is a group\n"
            "/g                                       is a group\n"
            "/g/zz                                    is an attribute\n"
            "/g/ga                                    is an attribute\n"
            "/g/d                                     is a dataset\n"
            "/g/d/da                                  is an attribute\n"
            "/g/d/ca                                  is an attribute\n"
            "/g/inner                                 is a group\n"
            "/g/inner/x                               is a dataset\n"
            "/t                                       is a type\n");
}

// Checks how words are told apart as options or files, and which stream and status each outcome
// uses. The first help or version request decides: "-vh" and "--version -h" both print only the
// version. Once a file has been given, any further word is a usage error.
TEST(Qvshow, CommandLines) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  qvtest::ScratchDir dir;
  // A copy of the fixture named empty, under a name that starts with a dash, so it can only be
  // reached after "--". Its expected listing is empty, so success shows as status 0 with no output
  // at all.
  qvtest::writeFile(dir.file("-name.h5"), qvtest::readFile(qvtest::fixturePath("empty")));
  qvtest::writeFile(dir.file("text.h5"), "plain text\n");
  // The copy lets the cases use a relative name inside the scratch directory, while absolute names
  // the fixture in its own place. Listing lines hold no file name, so orderListing serves for
  // both.
  qvtest::writeFile(dir.file("order.h5"), qvtest::readFile(qvtest::fixturePath("order")));
  const std::string order = "order.h5";
  const std::string absolute = qvtest::fixturePath("order");
  const std::string orderListing = qvtest::readFile(qvtest::fixturePath("order", ".listing"));
  // out and err are both compared whole, so each case also checks that the other stream stays
  // empty.
  struct Case {
    const char* label;
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"no words", {}, 1, "", kUsage},
      {"help", {"-h"}, 0, kFullUsage, ""},
      {"help with a file", {"-h", order}, 0, kFullUsage, ""},
      {"version", {"-v"}, 0, kVersion, ""},
      {"version first", {"-vh"}, 0, kVersion, ""},
      {"the help word", {"--help"}, 0, kFullUsage, ""},
      {"the help word after debugging", {"-d", "--help"}, 0, kFullUsage, ""},
      {"the version word", {"--version"}, 0, kVersion, ""},
      {"the version word before help", {"--version", "-h"}, 0, kVersion, ""},
      {"an unknown long word", {"--helpme", order}, 1, "", kVersion + kUsage},
      {"the help word after the file", {order, "--help"}, 1, "", kUsage},
      {"slash options", {"/v"}, 0, kVersion, ""},
      {"unknown option", {"-x", order}, 1, "", kVersion + kUsage},
      {"colon", {"-:", order}, 1, "", kVersion + kUsage},
      {"option after the file", {order, "-d"}, 1, "", kUsage},
      {"two files", {order, order}, 1, "", kUsage},
      {"options only", {"-d"}, 1, "", kUsage},
      {"double dash then a dash name", {"--", "-name.h5"}, 0, "", ""},
      {"an absolute path is a file", {absolute}, 0, orderListing, ""},
      {"a slash word without a further slash is options", {"/order.h5"}, 1, "",
       kVersion + kUsage},
      {"an absolute path after a double dash", {"--", absolute}, 0, orderListing, ""},
      {"debug on a good file", {"-d", order}, 0, orderListing, ""},
      {"missing file", {"missing.h5"}, 1, "",
       "Failed to read HDF5 file 'missing.h5'\nmissing.h5: No such file or directory\n"},
      {"not HDF5", {"text.h5"}, 1, "",
       "Failed to read HDF5 file 'text.h5'\ntext.h5: file signature not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Runs in the scratch directory, not among the fixtures. missing.h5 is never created there,
    // which its case relies on.
    qvtest::RunResult r = qvshow(c.words, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A listing that cannot be written out is a failure, however well the file
// was read.
TEST(Qvshow, AListingThatCannotBeWrittenFails) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  const std::string order = qvtest::fixturePath("order");
  for (const char* form : {"", "-l", "-j"}) {
    SCOPED_TRACE(form);
    // The shell gets the program as $0, the form as $1 and the file as $2. $1 is left unquoted so
    // that an empty form vanishes instead of reaching qvshow as an empty word; $2 is quoted so
    // that the path stays one word. exec puts qvshow in the shell's place, so the status is its
    // own. Every write to /dev/full fails as if the disk were full.
    qvtest::RunResult r = qvtest::run({"/bin/sh", "-c", "exec \"$0\" $1 \"$2\" >/dev/full",
                                       qvtest::tool("qvshow"), form, order});
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Failed to write the listing of '" + order + "'\n");
  }
}

TEST(Qvshow, DebuggingShowsWhyAFileCannotBeListed) {
  qvtest::ScratchDir dir;
  // The scratch directory is new and empty, so the file is sure to be missing.
  qvtest::RunResult r = qvshow({"-d", "missing.h5"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // HDF5's own report comes first, then the scan's message, then qvshow's
  // and its reason.
  const std::string tail =
      "Failed to open file missing.h5\nFailed to read HDF5 file 'missing.h5'\n"
      "missing.h5: No such file or directory\n";
  // Must stop the test if it fails: the sizes are unsigned, so the subtraction below would wrap
  // round to a huge position and substr would throw.
  ASSERT_GE(r.err.size(), tail.size());
  // Only the end is compared, because the wording of HDF5's report belongs to the library and may
  // differ between its versions.
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  // HDF5-DIAG heads the library's own error report. The tail does not contain it, so finding it
  // also shows that the report came before the tail.
  EXPECT_NE(r.err.find("HDF5-DIAG"), std::string::npos);
}

// Unlike objects that are left out, skipped links do not fail the run: the status is 0 and the
// reasons appear because of -d. A group that leads back to one being visited is reported and not
// entered, so the scan ends on a file with cycles.
TEST(Qvshow, DebuggingReportsLinksItSkips) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  qvtest::RunResult r = qvshow({"-d", "links.h5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, qvtest::readFile(qvtest::fixturePath("links", ".listing")));
  EXPECT_EQ(r.err,
            "Undefined type for external\n"
            "Undefined type for dangling\n"
            "Group /g/self leads back to a group being visited, not entered again\n"
            "Undefined type for soft\n"
            "Group /g/sub/up leads back to a group being visited, not entered again\n");
}

}  // namespace
