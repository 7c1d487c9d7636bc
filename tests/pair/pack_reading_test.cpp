// How qvpack reads a pair, as one table of info and data files: each row
// gives the whole standard error, the status and what the output file
// holds as h5py reads it, or that no output file appears (a failed run
// never leaves one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pair_support.h"

namespace {

using pairtest::runTool;

// A valid info file for the 3 x 4 float field of kGrid, with one line changed by each row that
// needs it. The order differs from infoText: the extents come first here because rows change them
// most freely, and the others follow as defaults.
std::string info(const std::string& dims = "[3,4]", const std::string& size = "4",
                 const std::string& format = "float", const std::string& name = "/x",
                 const std::string& kind = "DATASET") {
  return pairtest::infoText(kind, name, size, format, dims);
}

// The info lines without the one of key.
std::string infoWithout(const std::string& key) {
  // The key must be one of the lines that info writes; for another one there is no position to
  // erase from, and erase would throw.
  std::string text = info();
  std::size_t at = text.find(key + ":");
  // The count takes in the line break, so no empty line is left behind. With the line at 20 and
  // its break at 31, 31 + 1 - 20 = 12 characters go.
  return text.erase(at, text.find('\n', at) + 1 - at);
}

// The elements are 0, 1, 2 and so on as 4-byte floats, so floats(12) gives the 48 bytes that the
// default info asks for and the values that kGrid shows.
std::string floats(int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(static_cast<float>(i));
  return pairtest::bytesOf(values);
}

std::string withCrLf(std::string text) {
  // Inserting at the line break moves it one place on, so the search resumes two places later. In
  // "a\\nb" the break is at 1 and then at 2, and the search goes on from 3; resuming at 2 would
  // find the same break again and never end.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.insert(at, "\r");
  }
  return text;
}

// The info lines with CRLF line ends, the line of key moved to the end and
// left without its line break, so that its carriage return ends the file.
std::string crLfEndingWith(const std::string& key) {
  std::string text = info();
  std::size_t at = text.find(key + ":");
  // The line is cut from the full text, where at is valid, and joined to the text without it.
  // Converting afterwards gives each line its carriage return, the moved one included.
  std::string last = withCrLf(infoWithout(key) + text.substr(at, text.find('\n', at) + 1 - at));
  // Drops only the final newline. What stays is a last line that ends in a bare carriage return,
  // which the reader must not take as part of the value.
  last.pop_back();
  return last;
}

// Goes on behind the inserted text, so an inserted string that contains from is not replaced
// again. from must not be empty: an empty string is found at each position and the loop would not
// end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What the default info with floats(12) must become when no options are given: little-endian
// 4-byte floats, one chunk of the whole field and level 6. Rows that expect a successful read of
// that pair share it.
const std::string kGrid =
    "dataset /x <f4 (3, 4) chunked=(3, 4) gzip=6 "
    "[[0.0, 1.0, 2.0, 3.0], [4.0, 5.0, 6.0, 7.0], [8.0, 9.0, 10.0, 11.0]]";
// The second half of a message: a row puts "The line " and the rejected line in front, with its
// line break. The placeholder is filled in at run time, as the file name depends on the scratch
// directory.
const std::string kColumns = " did not contains 2 columns, check info file '%INFO%'\n";

// The rows fill the fields by position. info and data are written out as they are, so a row can
// hold text that infoText would not produce; made and field only matter when an output is
// expected.
struct Row {
  std::string name;
  std::string info;
  std::string data;
  std::string err;     // "%INFO%" stands for the info file's name
  int status;
  std::string made;    // h5py's description of the output ("" : no output file)
  std::string field;   // field described ("*" : the root group's members)
  std::vector<std::string> options;
};

std::vector<Row> rows() {
  const std::string grid = floats(12);
  // The slash and 254 letters are 255 characters, the longest name allowed. The row after it adds
  // one letter to reach the refusal at 256.
  const std::string longName = "/" + std::string(254, 'n');
  // 602 characters with the hash and the line break. The expected message shows 90 letters, so the
  // first 511 characters were taken as one piece and dropped as a comment, and the rest, which no
  // longer starts with a hash, was judged as a line of its own.
  const std::string longComment = "#" + std::string(600, 'c') + "\n";
  // Rows that append a line to info() rely on the last of equal keys winning. The wrong sizes 8
  // and 2 come with 24 and 6 floats, 96 and 24 bytes, so that the data length agrees with the info
  // file and only the element size can be at fault. The overflow rows go past 64 bits: 4294967296
  // squared is 2 to the 64th, and 8 elements of 2 to the 62nd bytes are 2 to the 65th. An extent
  // list starting with 0 means a scalar, while a later 0 means no elements.
  return {
      {"as qvunpack writes it", info(), grid, "", 0, kGrid, "/x", {}},
      {"comments and empty lines",
       "# a pair\n\nDATATYPE: DATASET # kind\n#\n#DIMS: [9]\nFIELDNAME: /x\n"
       "DATASIZE: 4 # bytes\nDATAFORMAT: float\t# type\nDIMS: [3,4]\n",
       grid, "", 0, kGrid, "/x", {}},
      {"carriage returns before newlines", withCrLf(info()), grid, "", 0, kGrid, "/x", {}},
      {"CRLF, DATATYPE last without a line break", crLfEndingWith("DATATYPE"), grid, "", 0,
       kGrid, "/x", {}},
      {"CRLF, FIELDNAME last without a line break", crLfEndingWith("FIELDNAME"), grid, "", 0,
       kGrid, "/x", {}},
      {"CRLF, DATASIZE last without a line break", crLfEndingWith("DATASIZE"), grid, "", 0,
       kGrid, "/x", {}},
      {"CRLF, DATAFORMAT last without a line break", crLfEndingWith("DATAFORMAT"), grid, "", 0,
       kGrid, "/x", {}},
      {"CRLF, DIMS last without a line break", crLfEndingWith("DIMS"), grid, "", 0, kGrid, "/x",
       {}},
      {"later lines override earlier ones",
       "DIMS: [9]\nDATAFORMAT: int\nFIELDNAME: /y\n" + info(), grid, "", 0, kGrid, "/x", {}},
      {"a last line of one character is skipped", info() + "X", grid, "", 0, kGrid, "/x", {}},
      {"line without colon is reported and skipped", "DATATYPE DATASET\n" + info(), grid,
       "The line DATATYPE DATASET\n" + kColumns, 0, kGrid, "/x", {}},
      {"blank line of two characters is reported", " \n" + info(), grid,
       "The line  \n" + kColumns, 0, kGrid, "/x", {}},
      {"blank before the colon", "DIMS : [1]\n" + info(), grid, "The line DIMS : [1]\n" + kColumns,
       0, kGrid, "/x", {}},
      {"nothing after the colon", "DIMS:\n" + info(), grid, "The line DIMS:\n" + kColumns, 0, kGrid,
       "/x", {}},
      {"lower-case key is no key", infoWithout("DIMS") + "dims: [3,4]\n", grid,
       "The line dims: [3,4]\n" + kColumns + "Failiure, when parsing dimensions.\n", 1, "", "", {}},
      {"long line read in pieces", longComment + info(), grid,
       "The line " + std::string(90, 'c') + "\n" + kColumns, 0, kGrid, "/x", {}},
      {"unknown key", "COLOR: red\n" + info(), grid, "UNRECKOGNIZED INFO FILE IDENTIFIER COLOR\n", 1,
       "", "", {}},
      // DATATYPE
      {"kind GROUP", info() + "DATATYPE: GROUP\n", grid,
       "DATATYPE is not of ATTRIBUTE or DATASET, it is GROUP\n", 1, "", "", {}},
      {"kind in lower case", info() + "DATATYPE: dataset\n", grid,
       "DATATYPE is not of ATTRIBUTE or DATASET, it is dataset\n", 1, "", "", {}},
      {"kind of blanks only", info() + "DATATYPE:  \t\n", grid,
       "DATATYPE is not of ATTRIBUTE or DATASET, it is \n", 1, "", "", {}},
      {"no kind gives a dataset", infoWithout("DATATYPE"), grid, "", 0, kGrid, "/x", {}},
      {"attribute", info("[3,4]", "4", "float", "/x", "ATTRIBUTE"), grid, "", 0,
       "attribute /x <f4 (3, 4) [[0.0, 1.0, 2.0, 3.0], [4.0, 5.0, 6.0, 7.0], [8.0, 9.0, 10.0, 11.0]]",
       "/x", {}},
      {"scalar string attribute", info("[0]", "6", "string", "/s", "ATTRIBUTE"),
       std::string("hello\0", 6), "", 0, "attribute /s |S6 () b'hello'", "/s", {}},
      {"string array has no type", info("[2]", "3", "string"), std::string("ab\0cd\0", 6),
       "Failed to write nodelist\nDATAFORMAT 'string' is imported only for a scalar (DIMS: [0])\n",
       1, "", "", {}},
      // FIELDNAME
      {"text before the slash is dropped", info("[3,4]", "4", "float", "data/x"), grid, "", 0, kGrid,
       "/x", {}},
      {"name without slash", info("[3,4]", "4", "float", "data"), grid,
       "The fieldname has to begin with '/', name is ' data'.\n", 1, "", "", {}},
      {"name cut at a comment", info("[3,4]", "4", "float", "/x#y"), grid, "", 0, kGrid, "/x", {}},
      {"name below a group", info("[3,4]", "4", "float", "/g/x"), grid,
       "Failed to add node (/g/x) to nodelist\n", 1, "", "", {}},
      {"library reason with -d", info("[3,4]", "4", "float", "/g/x"), grid,
       "Tree structure not built correct, missing group or dataset /g\n"
       "Failed to add node (/g/x) to nodelist\n",
       1, "", "", {"-d"}},
      {"no name", infoWithout("FIELDNAME"), grid, "Failed to add node () to nodelist\n", 1, "", "",
       {}},
      {"name of 255 characters", info("[3,4]", "4", "float", longName), grid, "", 0,
       replaced(kGrid, "/x", longName), longName, {}},
      {"name of 256 characters", info("[3,4]", "4", "float", longName + "n"), grid,
       "The fieldname has 256 characters, at most 255 are allowed\n", 1, "", "", {}},
      // DATASIZE
      {"size 0", info("[3,4]", "0"), grid, "DATASIZE is less or equal to 0\n", 1, "", "", {}},
      {"negative size", info("[3,4]", "-4"), grid, "DATASIZE is less or equal to 0\n", 1, "", "", {}},
      {"size without digits", info("[3,4]", "abc"), grid, "DATASIZE is less or equal to 0\n", 1, "",
       "", {}},
      {"no size", infoWithout("DATASIZE"), grid, "DATASIZE is less or equal to 0\n", 1, "", "", {}},
      {"text after the size is ignored", info("[3,4]", "4xyz"), grid, "", 0, kGrid, "/x", {}},
      {"size larger than the format's", info("[3,4]", "8"), floats(24),
       "DATASIZE is 8, but a float element has 4 bytes\n", 1, "", "", {}},
      {"size smaller than the format's", info("[3,4]", "2"), floats(6),
       "DATASIZE is 2, but a float element has 4 bytes\n", 1, "", "", {}},
      {"size beyond 64 bits", info("[3,4]", "99999999999999999999"), grid,
       "DATASIZE ' 99999999999999999999' is too large\n", 1, "", "", {}},
      {"negative size beyond 64 bits", info("[3,4]", "-99999999999999999999"), grid,
       "DATASIZE is less or equal to 0\n", 1, "", "", {}},
      // DATAFORMAT
      {"second format counts", "DATAFORMAT: double\n" + info(), grid, "", 0, kGrid, "/x", {}},
      {"unknown format fails at the write", info("[3,4]", "4", "nosuch"), grid,
       "Failed to write nodelist\nunknown DATAFORMAT 'nosuch'; the formats are char, schar, uchar, "
       "short, ushort, int, uint, long, ulong, llong, ullong, float, double, ldouble, hsize, "
       "hssize, herr, hbool and string (see qvfieldpair(5))\n",
       1, "", "", {}},
      {"format of 64 characters", info("[3,4]", "4", std::string(64, 'f')), grid,
       "The dataformat has 64 characters, at most 63 are allowed\n", 1, "", "", {}},
      // DIMS
      {"blanks around extents", info(" [ 3 , 4 ] "), grid, "", 0, kGrid, "/x", {}},
      {"empty pieces skipped", info("[,3,,4,]"), grid, "", 0, kGrid, "/x", {}},
      {"no closing bracket", info("[3,4"), grid, "", 0, kGrid, "/x", {}},
      {"one-element array", info("[1]"), floats(1), "", 0,
       "dataset /x <f4 (1,) chunked=(1,) gzip=6 [0.0]", "/x", {}},
      {"blank in place of a comma", info("[3 4]"), floats(3), "", 0,
       "dataset /x <f4 (3,) chunked=(3,) gzip=6 [0.0, 1.0, 2.0]", "/x", {}},
      {"rank 4", info("[1,2,1,3]"), floats(6), "", 0,
       "dataset /x <f4 (1, 2, 1, 3) chunked=(1, 2, 1, 3) gzip=6 [[[[0.0, 1.0, 2.0]], "
       "[[3.0, 4.0, 5.0]]]]",
       "/x", {}},
      {"scalar", info("[0]"), floats(1), "", 0, "dataset /x <f4 () contiguous 0.0", "/x", {"-z", "0"}},
      {"scalar ignores further extents", info("[0,7]"), floats(1), "", 0,
       "dataset /x <f4 () contiguous 0.0", "/x", {"-z", "0"}},
      // A scalar has no chunks, and an extent of 0 has a chunk extent of 1.
      {"scalar at level 1", info("[0]"), floats(1), "", 0, "dataset /x <f4 () contiguous 0.0", "/x",
       {"-z", "1"}},
      {"scalar at the default level", info("[0]"), floats(1), "", 0,
       "dataset /x <f4 () contiguous 0.0", "/x", {}},
      {"no elements", info("[3,0]"), "", "", 0, "dataset /x <f4 (3, 0) contiguous [[], [], []]", "/x",
       {"-z", "0"}},
      {"no elements at level 1", info("[3,0]"), "", "", 0,
       "dataset /x <f4 (3, 0) chunked=(3, 1) gzip=1 [[], [], []]", "/x", {"-z", "1"}},
      {"no elements at the default level", info("[3,0]"), "", "", 0,
       "dataset /x <f4 (3, 0) chunked=(3, 1) gzip=6 [[], [], []]", "/x", {}},
      {"zero between two extents", info("[3,0,2]"), "", "", 0,
       "dataset /x <f4 (3, 0, 2) chunked=(3, 1, 2) gzip=6 [[], [], []]", "/x", {}},
      {"empty list", info("[]"), grid, "Failiure, when parsing dimensions.\n", 1, "", "", {}},
      {"commas only", info("[,]"), grid, "Failiure, when parsing dimensions.\n", 1, "", "", {}},
      {"no DIMS line", infoWithout("DIMS"), grid, "Failiure, when parsing dimensions.\n", 1, "", "",
       {}},
      {"rank 5", info("[1,2,3,4,5]"), grid,
       "Maximum rank of specified field is 4, trying to use dims = '1,2,3,4,5'\n", 1, "", "", {}},
      {"negative extent", info("[3,-4]"), grid, "Could not convert -4 to a int\n", 1, "", "", {}},
      {"no opening bracket", info("3,4"), grid, "Failed to handle dimensions for str ' 3,4'\n", 1, "",
       "", {}},
      {"only a closing bracket", info("]"), grid, "Failed to handle dimensions for str ' ]'\n", 1, "",
       "", {}},
      {"extent beyond 64 bits", info("[99999999999999999999]"), grid,
       "Dimension '99999999999999999999' is too large\n", 1, "", "", {}},
      {"negative extent beyond 64 bits", info("[3,-99999999999999999999]"), grid,
       "Could not convert -99999999999999999999 to a int\n", 1, "", "", {}},
      {"element count beyond 64 bits", info("[4294967296,4294967296]"), grid,
       "The field of dims = '4294967296,4294967296' has too many elements\n", 1, "", "", {}},
      {"byte count beyond 64 bits", info("[8]", "4611686018427387904", "raw"), grid,
       "8 elements of 4611686018427387904 bytes do not fit in 64 bits\n", 1, "", "", {}},
      // The data file
      {"data file one byte short", info(), grid.substr(1),
       "Data files size is 47, but according to the info file, it should be 48\n", 1, "", "", {}},
      {"data file one byte long", info(), grid + "x",
       "Data files size is 49, but according to the info file, it should be 48\n", 1, "", "", {}},
      {"length beyond 32 bits", info("[2147483648,2]"), grid,
       "Data files size is 48, but according to the info file, it should be 17179869184\n", 1, "",
       "", {}},
  };
}

TEST(QvpackReading, EveryRuleAndRefusal) {
  qvtest::ScratchDir dir("pack-reading");
  // Has to stay unchanged until the end of the test, because described keeps pointers to its rows.
  std::vector<Row> table = rows();
  std::vector<std::pair<std::string, std::string>> toDescribe;
  // Rows that are refused have no output to describe, so the lines that come back do not share the
  // table's index. This list remembers which row belongs to each line.
  std::vector<const Row*> described;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    SCOPED_TRACE(row.name);
    // A full path with the row's number, so rows cannot see each other's files and no working
    // directory is needed for the run.
    std::string prefix = dir.file("row" + std::to_string(i));
    std::string output = prefix + ".h5";
    qvtest::writeFile(prefix + ".info", row.info);
    qvtest::writeFile(prefix + ".data", row.data);
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"-i", prefix, "-o", output});
    qvtest::RunResult result = runTool("qvpack", args);
    EXPECT_EQ(result.status, row.status);
    // The whole of standard error must match, so an extra warning fails a row just as a missing
    // one does, even when the status is right.
    EXPECT_EQ(result.err, replaced(row.err, "%INFO%", prefix + ".info"));
    EXPECT_EQ(result.out, "");
    // The pair is only read.
    EXPECT_EQ(qvtest::readFile(prefix + ".info"), row.info);
    // An empty made stands for a refusal, and then no output may be left behind. The file is
    // otherwise only noted, and its contents are compared after the loop.
    if (row.made.empty()) {
      EXPECT_FALSE(qvtest::fileExists(output));
    } else {
      toDescribe.push_back({output, row.field});
      described.push_back(&row);
    }
  }
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  // The loop below pairs lines with rows by index, which is only valid when both lists are equally
  // long.
  ASSERT_EQ(lines.size(), described.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], described[i]->made) << described[i]->name;
  }
}

TEST(QvpackReading, FilesThatCannotBeOpenedOrRead) {
  qvtest::ScratchDir dir("pack-files");
  std::string output = dir.file("out.h5");
  // Gets an info file and no data file, so the run passes the first opening and fails at the
  // second.
  std::string lonely = dir.file("lonely");
  qvtest::writeFile(lonely + ".info", info());
  // An info file that opens but cannot be read: a directory.
  std::string unreadable = dir.file("unreadable");
  mkdir((unreadable + ".info").c_str(), 0700);
  qvtest::writeFile(unreadable + ".data", floats(12));
  // A data file that opens but holds no bytes: a directory.
  std::string folder = dir.file("folder");
  qvtest::writeFile(folder + ".info", info());
  mkdir((folder + ".data").c_str(), 0700);
  // A single file name may have at most 255 characters on Linux, so a prefix of 506 needs
  // directories in between. The two levels add 2 x 201 = 402 characters to the scratch path.
  std::string deep = dir.path();
  for (char letter : {'a', 'b'}) {
    deep += "/" + std::string(200, letter);
    mkdir(deep.c_str(), 0700);
  }
  // Fills up to exactly 506 characters, the slash counted. With a scratch path of 30, deep has
  // 432, which leaves 73 letters: 432 + 1 + 73. The scratch path must be shorter than 103
  // characters, since the unsigned subtraction would otherwise wrap round.
  std::string longPrefix = deep + "/" + std::string(506 - deep.size() - 1, 'p');
  qvtest::writeFile(longPrefix + ".info", info());
  qvtest::writeFile(longPrefix + ".data", floats(12));
  // The same reckoning for the output, 255 characters in all: a scratch path of 30 leaves 224
  // letters. The cases below add one more letter to reach each refusal.
  std::string longOutput = dir.path() + "/" + std::string(255 - dir.path().size() - 1, 'o');
  // A data file whose length is one thing and whose reads give less, as a
  // kernel file's do: its reading fails midway.
  // Without /sys (a root without it mounted) those cases are left out.
  const char kKernelFile[] = "/sys/devices/system/cpu/online";
  const bool kernelFile = access(kKernelFile, R_OK) == 0;
  if (!kernelFile) std::printf("No %s here: reads that stop short are not tried\n", kKernelFile);
  std::string shortReads = dir.file("shortreads");
  // The kernel gives such a file a length of one page, commonly 4096 bytes, so 4096 elements of
  // one byte agree with it. The run then passes the length check and fails only when the reads end
  // early.
  qvtest::writeFile(shortReads + ".info",
                    pairtest::infoText("DATASET", "/x", "1", "uchar", "[4096]"));
  // The link is made even where the kernel file is missing; symlink does not need its target, and
  // the cases that use it are skipped then.
  ASSERT_EQ(symlink(kKernelFile, (shortReads + ".data").c_str()), 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int status;
    // The path that must not exist after the run. It is kept apart from args because one case uses
    // a name of its own, one character too long.
    std::string output;
  };
  // A read error on the info file gives status 1 without a word and is explained only with -d, so
  // both forms are listed. The short reads are tried at level 0, with one chunk of the whole
  // field, and with 4096 / 512 = 8 chosen chunks; all three must report the same failure.
  const Case cases[] = {
      {"no info file", {"-i", dir.file("none"), "-o", output},
       "Could not open info file '" + dir.file("none") + ".info' for reading\n", 1, output},
      {"no data file", {"-i", lonely, "-o", output},
       "Could not open data file '" + lonely + ".data' for reading\n", 1, output},
      {"data file is a directory", {"-i", folder, "-o", output},
       "Could not open data file '" + folder + ".data' for reading\n", 1, output},
      {"read error is quiet", {"-i", unreadable, "-o", output}, "", 1, output},
      {"read error shown with -d", {"-d", "-i", unreadable, "-o", output},
       "Failure ocurred when reading info file '" + unreadable + ".info'\n", 1, output},
      {"prefix of 507 characters", {"-i", longPrefix + "q", "-o", output},
       "The input prefix has 507 characters, at most 506 are allowed\n", 1, output},
      {"reads that stop short, level 0", {"-z", "0", "-i", shortReads, "-o", output},
       "Failed to read data\n", 1, output},
      {"reads that stop short, level 6", {"-i", shortReads, "-o", output},
       "Failed to read data\n", 1, output},
      {"reads that stop short, chosen chunks", {"-k", "512", "-i", shortReads, "-o", output},
       "Failed to read data\n", 1, output},
      {"output name of 256 characters", {"-i", longPrefix, "-o", longOutput + "o"},
       "The output file name has 256 characters, at most 255 are allowed\n", 1, longOutput + "o"},
  };
  for (const Case& c : cases) {
    // rfind with position 0 can only match at the start, so this tests for a prefix. The names of
    // the cases that read the kernel file must therefore keep these opening words, or they would
    // run without it.
    if (!kernelFile && std::string(c.name).rfind("reads that stop short", 0) == 0) continue;
    SCOPED_TRACE(c.name);
    qvtest::RunResult result = runTool("qvpack", c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    // All but one of the cases share the same output path and none may create it, so nothing has
    // to be removed between them.
    EXPECT_FALSE(qvtest::fileExists(c.output));
  }
  // Both longest names still fit.
  qvtest::RunResult fits = runTool("qvpack", {"-i", longPrefix, "-o", longOutput});
  EXPECT_EQ(fits.status, 0) << fits.err;
  // The pair behind the longest prefix is the default one, so kGrid must come back. This shows
  // that names of exactly 506 and 255 characters are used in full and not cut.
  EXPECT_EQ(pairtest::describe({{longOutput, "/x"}}), std::vector<std::string>{kGrid});
}

}  // namespace
