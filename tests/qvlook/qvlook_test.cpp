// qvlook run as a program: its pictures read back with PIL, its summary
// lines, its refusals and their statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/userblock_fields.h"
#include "look_support.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using looktest::Picture;
using looktest::readPicture;
using looktest::runLook;

// Expected word for word in three places: alone on standard error when a required word is lacking,
// after kVersion for an unknown option, and as the opening of the help text. The path from
// qvtest::tool is part of it, so the program is expected to print the name it was started by.
const std::string kUsage = "Usage: " + qvtest::tool("qvlook") +
                           " [-hdv] [-c colourmap] [-w width] [-n nodata] [-r low,high] -i <inputfile> "
                           "-f <fieldname> -o <image.png>\n";
// The whole of standard output for -v, and the first line on standard error for an unknown option.
const std::string kVersion = "QVLOOK: Version 0.1\n";
// A transparent pixel must have zero colour bytes as well as zero alpha, because the comparisons
// are made on all eight digits.
const std::string kClear = "00000000";

// The opaque grey pixel of a level.
std::string grey(int level) {
  // Eight hex digits and the closing zero byte. The level has to be 0 to 255: a larger one would
  // print three digits a channel and be cut off. Level 85 gives "555555ff".
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02xff", level, level, level);
  return text;
}

// round(255 x value / top) for 0 <= value <= top, none of which is a tie.
int greyLevel(long value, long top) { return static_cast<int>((510 * value + top) / (2 * top)); }

// A picture checked pixel by pixel: each expected entry stands for a
// square of `side` pixels.
struct PictureCase {
  // Shown with a failure, to tell which case of the table it came from.
  std::string name;
  // The words without -i and -o, which are added when the case is run. It may not be empty, since
  // its first word is looked at, and a case that names a map must put "-c" first.
  std::vector<std::string> args;
  // The whole of standard output, line end included.
  std::string out;
  // In the cases without -w this is 256 divided by the field's columns, rounded up: 3 columns give
  // 86 and a picture 258 wide, 5 give 52 and 260, 6 give 43 and 258.
  int side;
  // Rows from the top, each from the left. At least one row is needed, and all must be as long as
  // the first, from which the picture's width is worked out.
  std::vector<std::vector<std::string>> pixels;
};

// Each test gets its own fixture object and with it its own dir_. look() runs the program there
// and leaves look.png, output() names that file for the reader, and the next look() in the same
// test writes over it, so a picture has to be read or compared before the program is run again.
class Qvlook : public ::testing::Test {
 protected:
  // Draws each case's picture of the fields file (in grey unless the case
  // names a map) and checks its summary and its every pixel.
  void expectPictures(const std::vector<PictureCase>& cases) {
    // A failed EXPECT lets the case go on, but a failed ASSERT leaves this function, and the cases
    // after it are then not run.
    for (const PictureCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = c.args;
      // Just the first word is examined. {"-w", "3", ...} becomes {"-c", "gray", "-w", "3", ...},
      // while {"-c", "viridis", ...} is left as it is.
      if (args[0] != "-c") args.insert(args.begin(), {"-c", "gray"});
      args.insert(args.end(), {"-i", looktest::fieldsFile()});
      qvtest::RunResult r = look(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, c.out);
      Picture picture = readPicture(output());
      ASSERT_EQ(picture.mode, "RGBA");
      // The size is settled before any pixel is looked up: Picture::at checks no bounds, and the
      // loops below index the expected rows by the picture's own size. For /fill, 3 entries of
      // side 86 must make 258 columns and 2 rows must make 172.
      ASSERT_EQ(picture.width, c.side * static_cast<int>(c.pixels[0].size()));
      ASSERT_EQ(picture.height, c.side * static_cast<int>(c.pixels.size()));
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          // Whole-number division finds the entry a pixel belongs to: with side 86, x from 0 to 85
          // falls in entry 0 and x = 86 begins entry 1. ASSERT stops at the first wrong pixel,
          // where EXPECT could report tens of thousands.
          ASSERT_EQ(picture.at(x, y), c.pixels[y / c.side][x / c.side]) << "at " << x << ", " << y;
        }
      }
    }
  }

  // A fatal failure here makes GoogleTest skip the test's body, so no test runs on fixture files
  // that could not be made.
  void SetUp() override { ASSERT_FALSE(looktest::fixtureDir().empty()); }
  // Runs qvlook in the scratch directory, writing look.png there.
  qvtest::RunResult look(std::vector<std::string> args) {
    // The name is relative, and the program runs in dir_, so the summary ends in "look.png"
    // whatever the scratch directory is called. The words were passed by value, so the caller's
    // list stays as it was.
    args.insert(args.end(), {"-o", "look.png"});
    return runLook(args, dir_.path());
  }
  // The same file as the "look.png" given to the program, named so that the test can open it from
  // its own working directory.
  std::string output() const { return dir_.file("look.png"); }
  qvtest::ScratchDir dir_{"look"};
};

// Fields after user blocks of 512 B to 64 KiB, chunked with each native
// filter and contiguous, look as the same values do in a file without one
// (whose reading the other tests check): the same summary and the same
// picture, byte for byte.
TEST_F(Qvlook, FieldsAfterAUserBlockLookAsWithoutOne) {
  std::vector<qvtest::UserblockSlab> wholes;
  for (const qvtest::UserblockSlab& slab : qvtest::userblockSlabs()) {
    // Slabs that cover just a part of a field are left out, as qvlook is given no such part to
    // draw.
    if (slab.whole) wholes.push_back(slab);
  }
  // Without this count a list that came back empty or short would let the loops below pass having
  // compared little or nothing.
  ASSERT_EQ(wholes.size(), 4u * 8u);
  const std::string unblocked = qvtest::userblockDir() + "/ub0.h5";
  // The summary and the picture of each field of the file without one.
  std::map<std::string, std::pair<std::string, std::string>> references;
  // The references are gathered in a pass of their own, so the comparison does not depend on where
  // the unblocked file stands in the list.
  for (const qvtest::UserblockSlab& field : wholes) {
    if (field.file != unblocked) continue;
    qvtest::RunResult r = look({"-c", "gray", "-i", unblocked, "-f", "/" + field.field});
    ASSERT_EQ(r.status, 0) << r.err;
    // The bytes are taken now because the next run writes over look.png.
    references[field.field] = {r.out, qvtest::readFile(output())};
    // An empty reference would match an equally empty reading in the second pass.
    ASSERT_FALSE(references[field.field].second.empty());
  }
  for (const qvtest::UserblockSlab& field : wholes) {
    if (field.file == unblocked) continue;
    SCOPED_TRACE(field.file + " " + field.field);
    // The summary names the field and not the input file, which is why it can be the same for two
    // files. at() throws for a field that the unblocked file lacks, and that fails the test, where
    // operator[] would quietly add an empty reference.
    const std::string& summary = references.at(field.field).first;
    const std::string& expected = references.at(field.field).second;
    qvtest::RunResult r = look({"-c", "gray", "-i", field.file, "-f", "/" + field.field});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, summary);
    // Compared inside EXPECT_TRUE, so that a failure does not print two binary files.
    EXPECT_TRUE(qvtest::readFile(output()) == expected);
  }
}

TEST_F(Qvlook, SampleInGreyLevels) {
  qvtest::RunResult r = look({"-c", "gray", "-i", looktest::sampleFile(), "-f", "/data"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "/data: 10 x 10 float, min 0, max 99, no-data none -> look.png (260 x 260)\n");
  Picture picture = readPicture(output());
  // Grey pictures too are expected with four channels, so that one form of pixel serves for both
  // maps and for transparency.
  ASSERT_EQ(picture.mode, "RGBA");
  ASSERT_EQ(picture.width, 260);
  ASSERT_EQ(picture.height, 260);
  // The sample holds 0 to 99, row after row; each value is 26 x 26 pixels.
  for (int y = 0; y < 260; ++y) {
    for (int x = 0; x < 260; ++x) {
      // Dividing by 26 turns a pixel back into its row and column. Pixel x = 30, y = 60 lies in
      // column 1 of row 2 and holds 21; 255 x 21 / 99 is 54.09, so its level is 54.
      ASSERT_EQ(picture.at(x, y), grey(greyLevel((y / 26) * 10 + x / 26, 99)))
          << "at " << x << ", " << y;
    }
  }
}

TEST_F(Qvlook, ViridisEndsAndKnownEntries) {
  // No -c is given, so this run also checks that viridis is the default map.
  qvtest::RunResult r = look({"-i", looktest::sampleFile(), "-f", "/data"});
  EXPECT_EQ(r.status, 0) << r.err;
  Picture sample = readPicture(output());
  ASSERT_EQ(sample.mode, "RGBA");
  EXPECT_EQ(sample.at(0, 0), "440154ff");
  // The last pixel lies in the block of value 99, the greatest, which takes the last colour of the
  // map, as 0 takes the first.
  EXPECT_EQ(sample.at(259, 259), "fde725ff");

  // Value v of 0 to 255 gets colour v of the map.
  r = look({"-c", "viridis", "-i", looktest::fieldsFile(), "-f", "/ramp"});
  EXPECT_EQ(r.out, "/ramp: 1 x 256 uchar, min 0, max 255, no-data none -> look.png (256 x 1)\n");
  Picture ramp = readPicture(output());
  ASSERT_EQ(ramp.mode, "RGBA");
  ASSERT_EQ(ramp.width, 256);
  ASSERT_EQ(ramp.height, 1);
  // Both ends and three entries between them: a map that was reversed, shifted or drawn straight
  // from end to end would miss at least one.
  const struct {
    int index;
    const char* colour;
  } known[] = {{0, "440154ff"}, {64, "3b528bff"}, {128, "21918cff"},
               {192, "5ec962ff"}, {255, "fde725ff"}};
  for (const auto& entry : known) EXPECT_EQ(ramp.at(entry.index, 0), entry.colour) << entry.index;
}

TEST_F(Qvlook, PicturesOfValues) {
  // 128 is the middle level: value 1 in a range of 0 to 2 comes to 127.5 and is expected to round
  // up.
  const std::string g0 = grey(0), g128 = grey(128), g255 = grey(255);
  // The range is taken from the values left once no-data, NaN and infinities are set aside. With
  // -n 0, /fill loses its 0 but has its -9999 back as the least value, so 1 comes to 255 x 10000 /
  // 10002 = 254.95, and 1, 2 and 3 all land on level 255. In /blocks, 5 columns under -w 3 go into
  // blocks of 2, which makes 3 blocks across with the last one column wide, and 3 rows make 2
  // blocks down. A block with no usable value is transparent.
  expectPictures({
      {"no-data from _FillValue, NaN transparent", {"-f", "/fill"},
       "/fill: 2 x 3 float, min 0, max 3, no-data -9999 (_FillValue) -> look.png (258 x 172)\n",
       86, {{g0, grey(85), grey(170)}, {g255, kClear, kClear}}},
      {"no-data from missing_value", {"-f", "/missing"},
       "/missing: 1 x 3 short, min 0, max 10, no-data -1 (missing_value) -> look.png (258 x 86)\n",
       86, {{kClear, g0, g255}}},
      {"no-data from nodata", {"-f", "/nodata"},
       "/nodata: 1 x 3 uchar, min 0, max 100, no-data 255 (nodata) -> look.png (258 x 86)\n", 86,
       {{g0, g255, kClear}}},
      {"a string _FillValue passed over, a one-element missing_value taken", {"-f", "/order"},
       "/order: 1 x 3 int, min 1, max 2, no-data 3 (missing_value) -> look.png (258 x 86)\n", 86,
       {{g0, g255, kClear}}},
      {"an unreadable _FillValue passed over", {"-f", "/odd"},
       "/odd: 1 x 3 int, min 1, max 3, no-data 2 (nodata) -> look.png (258 x 86)\n", 86,
       {{g0, kClear, g255}}},
      {"-n in place of the attribute", {"-n", "0", "-f", "/fill"},
       "/fill: 2 x 3 float, min -9999, max 3, no-data 0 -> look.png (258 x 172)\n", 86,
       {{kClear, g255, g255}, {g255, g0, kClear}}},
      {"a no-data value the type cannot hold", {"-f", "/beyond"},
       "/beyond: 1 x 3 uchar, min 0, max 2, no-data -1 (_FillValue) -> look.png (258 x 86)\n", 86,
       {{g0, g128, g255}}},
      {"a no-data value beyond a float's range matches no infinity", {"-f", "/huge_fill"},
       "/huge_fill: 1 x 5 float, min 0, max 2, no-data 1e+300 (_FillValue) -> look.png "
       "(260 x 52)\n",
       52, {{g0, g0, g128, g255, g255}}},
      {"infinities at the ends of the map", {"-f", "/infinities"},
       "/infinities: 1 x 6 float, min 0, max 2, no-data none -> look.png (258 x 43)\n", 43,
       {{g0, g0, g128, g255, g255, kClear}}},
      {"a constant field in the middle grey", {"-f", "/constant"},
       "/constant: 2 x 2 float, min 5, max 5, no-data none -> look.png (256 x 256)\n", 128,
       {{g128, g128}, {g128, g128}}},
      {"a constant field in the middle of viridis", {"-c", "viridis", "-f", "/constant"},
       "/constant: 2 x 2 float, min 5, max 5, no-data none -> look.png (256 x 256)\n", 128,
       {{"21918cff", "21918cff"}, {"21918cff", "21918cff"}}},
      {"block means without no-data and NaN, edge blocks smaller",
       {"-w", "3", "-n", "-1", "-f", "/blocks"},
       "/blocks: 3 x 5 double, min 0, max 255, no-data -1 -> look.png (3 x 2)\n", 1,
       {{grey(6), grey(30), grey(178)}, {grey(50), kClear, grey(7)}}},
      {"the first plane of a 4-D field", {"-f", "/hyper"},
       "/hyper: 2 x 2 x 3 x 3 short, plane [0,0,:,:], min 0, max 8, no-data none -> look.png "
       "(258 x 258)\n",
       86, {{g0, grey(32), grey(64)}, {grey(96), g128, grey(159)}, {grey(191), grey(223), g255}}},
      {"unsigned 64-bit extremes", {"-f", "/u64"},
       "/u64: 1 x 2 ulong, min 0, max 18446744073709551615, no-data none -> look.png "
       "(256 x 128)\n",
       128, {{g0, g255}}},
      {"signed 64-bit extremes", {"-f", "/i64"},
       "/i64: 1 x 2 long, min -9223372036854775808, max 9223372036854775807, no-data none -> "
       "look.png (256 x 128)\n",
       128, {{g0, g255}}},
      {"long double", {"-f", "/ldouble"},
       "/ldouble: 1 x 2 ldouble, min 1, max 3, no-data none -> look.png (256 x 128)\n", 128,
       {{g0, g255}}},
      {"minus zero is zero", {"-f", "/zeros"},
       "/zeros: 2 x 2 double, min 0, max 0, no-data none -> look.png (256 x 256)\n", 128,
       {{g128, g128}, {g128, g128}}},
      {"an attribute field", {"-f", "/matrix"},
       "/matrix: 2 x 2 double, min 1.5, max 4.5, no-data none -> look.png (256 x 256)\n", 128,
       {{g0, grey(85)}, {grey(170), g255}}},
      // Each half of a name that means two things, by its spelling.
      {"the dataset of a shared name", {"-f", "/twice#dataset"},
       "/twice: 2 x 2 int, min 0, max 3, no-data none -> look.png (256 x 256)\n", 128,
       {{g0, grey(85)}, {grey(170), g255}}},
      {"the attribute of a shared name", {"-f", "/#twice"},
       "/twice: 2 x 2 double, min 1.5, max 4.5, no-data none -> look.png (256 x 256)\n", 128,
       {{g255, grey(170)}, {grey(85), g0}}},
  });
}

// -n at either end of each integer type's range is that type's value:
// fields of the least value, the middle of the range and the greatest.
TEST_F(Qvlook, NoDataAtTheLimitsOfEachIntegerType) {
  const std::string g0 = grey(0), g255 = grey(255);
  // The limits are kept as text because the same digits go to -n and into the expected summary.
  // Passing through a double would change some: 9223372036854775807 would become
  // 9223372036854775808.
  struct Type {
    // The end of the dataset's name, as in /limits_u1.
    const char* code;
    // The type's name as the summary prints it.
    const char* format;
    const char* least;
    const char* middle;
    const char* greatest;
  } types[] = {
      {"u1", "uchar", "0", "128", "255"},
      {"u2", "ushort", "0", "32768", "65535"},
      {"u4", "uint", "0", "2147483648", "4294967295"},
      {"u8", "ulong", "0", "9223372036854775808", "18446744073709551615"},
      {"i1", "schar", "-128", "0", "127"},
      {"i2", "short", "-32768", "0", "32767"},
      {"i4", "int", "-2147483648", "0", "2147483647"},
      {"i8", "long", "-9223372036854775808", "0", "9223372036854775807"},
  };
  std::vector<PictureCase> cases;
  for (const Type& t : types) {
    const std::string field = std::string("/limits_") + t.code;
    const std::string start = field + ": 1 x 3 " + t.format + ", min ";
    // With the least value as no-data, the range begins at the middle one. For uchar, -n 0 must
    // give min 128 and max 255, so the three squares are transparent, black and white.
    cases.push_back({field + " -n " + t.least, {"-n", t.least, "-f", field},
                     start + t.middle + ", max " + t.greatest + ", no-data " + t.least +
                         " -> look.png (258 x 86)\n",
                     86, {{kClear, g0, g255}}});
    // The other end: for uchar, -n 255 leaves 0 and 128, so the middle value is now the greatest
    // and is drawn white.
    cases.push_back({field + " -n " + t.greatest, {"-n", t.greatest, "-f", field},
                     start + t.least + ", max " + t.middle + ", no-data " + t.greatest +
                         " -> look.png (258 x 86)\n",
                     86, {{g0, g255, kClear}}});
  }
  expectPictures(cases);
}

// Pictures past libpng's own limit of a million rows, and past one strip
// of rows made at a time by one row: every row is there, of its colour, and
// nothing after the last.
TEST_F(Qvlook, LargePicturesHoldExactlyTheirRows) {
  // A table of its own instead of PictureCase, since listing every expected pixel would be far too
  // long; a function gives each row's level.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int width;
    int height;
    int (*level)(int row);  // the grey level of each row
  };
  // A row of 1024 pixels at 4 bytes is 4 KiB, so 4096 rows fill 16 MiB and row 4096 is the one
  // over. The levels change from row to row, so a row that was lost, doubled or moved by one shows
  // up as a wrong level in those after it.
  const Case cases[] = {
      {"a million and one rows", {"-w", "1", "-f", "/column"},
       "/column: 1000001 x 1 uchar, min 0, max 1, no-data none -> look.png (1 x 1000001)\n", 1,
       1000001, [](int row) { return row % 2 * 255; }},
      {"16 MiB of rows and one more", {"-f", "/strips"},
       "/strips: 4097 x 1024 uchar, min 0, max 255, no-data none -> look.png (1024 x 4097)\n",
       1024, 4097, [](int row) { return row % 256; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-c", "gray"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-i", looktest::fieldsFile()});
    qvtest::RunResult r = look(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    // The pixels hold one entry a row here, so they are indexed by the row alone and Picture::at
    // does not apply. A row of more than one colour reads "mixed" and cannot equal a grey.
    Picture picture = looktest::readRowColours(output());
    ASSERT_EQ(picture.mode, "RGBA");
    ASSERT_EQ(picture.width, c.width);
    // This is what rules out rows after the last, and it keeps the loop below within the entries
    // that were read.
    ASSERT_EQ(picture.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      ASSERT_EQ(picture.pixels[y], grey(c.level(y))) << "row " << y;
    }
  }
}

TEST_F(Qvlook, FirstPlaneOfACube) {
  // Without -p the first plane is drawn. The expected max of 3299 shows that the range comes from
  // that plane alone, as the 99999 of the others would raise it.
  qvtest::RunResult r = look({"-c", "gray", "-i", looktest::fieldsFile(), "-f", "/cube"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "/cube: 3 x 4 x 300 int, plane [0,:,:], min 0, max 3299, no-data none -> look.png "
            "(300 x 4)\n");
  Picture picture = readPicture(output());
  ASSERT_EQ(picture.mode, "RGBA");
  ASSERT_EQ(picture.width, 300);
  ASSERT_EQ(picture.height, 4);
  // Plane 0 holds column + 1000 x row; the other planes 99999.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 300; ++x) {
      // With 300 columns each value is one pixel. The first value of row 1 is 1000, and 255 x 1000
      // / 3299 is 77.3, so its level is 77; the last of row 3 is 3299 and white.
      ASSERT_EQ(picture.at(x, y), grey(greyLevel(x + 1000 * y, 3299))) << x << ", " << y;
    }
  }
}

TEST_F(Qvlook, PlaneChosenWithP) {
  // The check after the run looks at args[3] for the indices, so each case has to keep the order
  // -f, field, -p, indices.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-f", "/cube", "-p", "0"},
       "/cube: 3 x 4 x 300 int, plane [0,:,:], min 0, max 3299, no-data none -> look.png "
       "(300 x 4)\n"},
      {{"-f", "/cube", "-p", "2"},
       "/cube: 3 x 4 x 300 int, plane [2,:,:], min 99999, max 99999, no-data none -> look.png "
       "(300 x 4)\n"},
      {{"-f", "/hyper", "-p", "1,0"},
       "/hyper: 2 x 2 x 3 x 3 short, plane [1,0,:,:], min -5, max -5, no-data none -> look.png "
       "(258 x 258)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-c", "gray", "-i", looktest::fieldsFile()});
    qvtest::RunResult r = look(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    Picture picture = readPicture(output());
    ASSERT_EQ(picture.mode, "RGBA");
    // A constant plane is drawn in the middle grey.
    if (c.args[3] != "0") {
      EXPECT_EQ(picture.at(0, 0), grey(128));
    }
  }
}

TEST_F(Qvlook, SamePictureOnOneThreadAndOnSeveral) {
  std::string pictures[2];
  std::string summaries[2];
  const char* threads[2] = {"1", "7"};
  for (int i = 0; i < 2; ++i) {
    // Set in the test's own environment for the program to inherit, and removed straight after the
    // run so that it does not reach later ones.
    setenv("OMP_NUM_THREADS", threads[i], 1);
    // The width of 256 makes the program average blocks, so the means as well as the range are
    // compared between the two thread counts.
    qvtest::RunResult r = look({"-w", "256", "-i", looktest::fieldsFile(), "-f", "/noise"});
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(r.status, 0) << r.err;
    // Just the end of the line is compared with fixed text; the range of the noise is compared
    // between the two runs instead. Should " -> " be missing, substr throws and the test fails.
    EXPECT_EQ(r.out.substr(r.out.find(" -> ")), " -> look.png (256 x 64)\n");
    summaries[i] = r.out;
    pictures[i] = qvtest::readFile(output());
  }
  // Two pictures that could not be read would both be empty and pass as equal.
  EXPECT_FALSE(pictures[0].empty());
  EXPECT_EQ(summaries[0], summaries[1]);  // the same range, however it was split
  EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(Qvlook, Refusals) {
  const std::string fields = looktest::fieldsFile();
  qvtest::writeFile(dir_.file("text.h5"), "plain text\n");
  std::string whole = qvtest::readFile(fields);
  // The first half keeps the signature at the file's start, so the file is recognised as HDF5 and
  // refused for its length. The expected message quotes both sizes, the half as eof and the whole
  // as stored_eof.
  qvtest::writeFile(dir_.file("cut.h5"), whole.substr(0, whole.size() / 2));
  // Shared by two cases: the plain refusal, and the run with -d, where the library's own lines
  // come before it.
  const std::string selectFailed = "Failed to select field '/nope' from file '" + fields + "'\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Each case gives all its words, -o included, as some are about leaving words out. The made
  // files are named relative to the scratch directory, which keeps its path out of the messages.
  // Limits are tried one step past the last good value: 2147483648 for a width or a height, and
  // plane 3 of a stack of 3.
  const Case cases[] = {
      {"a group", {"-i", fields, "-f", "/group", "-o", "look.png"}, 1,
       "Specified field was not a dataset or attribute.\n"},
      {"a committed type", {"-i", fields, "-f", "/T", "-o", "look.png"}, 1,
       "Specified field was not a dataset or attribute.\n"},
      {"strings", {"-i", fields, "-f", "/text", "-o", "look.png"}, 1,
       "Specified field '/text' is not numeric (its format is string).\n"},
      {"a compound", {"-i", fields, "-f", "/record", "-o", "look.png"}, 1,
       "Specified field '/record' is not numeric (its format is compound).\n"},
      {"a name that means two things", {"-i", fields, "-f", "/twice", "-o", "look.png"}, 1,
       "'/twice' in '" + fields +
           "' is both an attribute of '/' and a dataset; '-f /twice#dataset' asks for the "
           "dataset and '-f /#twice' for the attribute\n"},
      {"rank 0", {"-i", fields, "-f", "/scalar", "-o", "look.png"}, 1,
       "Specified field '/scalar' has rank 0; a picture needs rank 2, 3 or 4.\n"},
      {"rank 1", {"-i", fields, "-f", "/line", "-o", "look.png"}, 1,
       "Specified field '/line' has rank 1; a picture needs rank 2, 3 or 4.\n"},
      {"no values", {"-i", fields, "-f", "/empty", "-o", "look.png"}, 1,
       "Specified field '/empty' holds no values (0 x 5 float).\n"},
      {"a picture taller than a PNG holds", {"-i", fields, "-f", "/tall", "-o", "look.png"}, 1,
       "The picture of '/tall' would be 256 x 2147483648 pixels, more than a PNG file holds.\n"},
      {"a missing name", {"-i", fields, "-f", "/nope", "-o", "look.png"}, 1, selectFailed},
      {"the library's reason with -d", {"-d", "-i", fields, "-f", "/nope", "-o", "look.png"}, 1,
       // The scan says, too, that the dataset /twice shares the attribute's name.
       "Node /twice already exists\nCould not find any node called '/nope'\n" + selectFailed},
      {"a name without its slash", {"-i", fields, "-f", "ramp", "-o", "look.png"}, 1,
       "Failed to select field 'ramp' from file '" + fields + "'\n"},
      {"no input file", {"-i", "none.h5", "-f", "/ramp", "-o", "look.png"}, 1,
       "Failed to open HDF file.\nnone.h5: No such file or directory\n"},
      {"not an HDF5 file", {"-i", "text.h5", "-f", "/ramp", "-o", "look.png"}, 1,
       "Failed to open HDF file.\ntext.h5: file signature not found\n"},
      {"a file cut short", {"-i", "cut.h5", "-f", "/ramp", "-o", "look.png"}, 1,
       "Failed to open HDF file.\ncut.h5: truncated file: eof = " +
           std::to_string(whole.size() / 2) +
           ", sblock->base_addr = 0, stored_eof = " + std::to_string(whole.size()) + "\n"},
      {"no words", {}, 1, kUsage},
      {"no output", {"-i", fields, "-f", "/ramp"}, 1, kUsage},
      {"an unknown option", {"-x", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       kVersion + kUsage},
      {"a width of 0", {"-w", "0", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       "The width '0' is not a whole number from 1 to 2147483647.\n"},
      {"a width past PNG's limit",
       {"-w", "2147483648", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       "The width '2147483648' is not a whole number from 1 to 2147483647.\n"},
      {"a width that is no number", {"-w", "12px", "-i", fields, "-f", "/ramp", "-o", "look.png"},
       1, "The width '12px' is not a whole number from 1 to 2147483647.\n"},
      {"an unknown colour map", {"-c", "jet", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       "Unknown colour map 'jet'; the colour maps are viridis and gray.\n"},
      {"a no-data value that is no number",
       {"-n", "1.5x", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       "The no-data value '1.5x' is not a number.\n"},
      {"an empty no-data value", {"-n", "", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       "The no-data value '' is not a number.\n"},
      {"a plane that is no number", {"-p", "1x", "-i", fields, "-f", "/cube", "-o", "look.png"},
       1, "The plane '1x' is not one index or two, each 0 or more.\n"},
      {"a negative plane", {"-p", "-1", "-i", fields, "-f", "/cube", "-o", "look.png"}, 1,
       "The plane '-1' is not one index or two, each 0 or more.\n"},
      {"a plane past the stack", {"-p", "3", "-i", fields, "-f", "/cube", "-o", "look.png"}, 1,
       "The plane '3' lies outside the extents of '/cube'.\n"},
      {"a plane of two indices past the stack",
       {"-p", "1,2", "-i", fields, "-f", "/hyper", "-o", "look.png"}, 1,
       "The plane '1,2' lies outside the extents of '/hyper'.\n"},
      {"two indices for rank 3", {"-p", "0,0", "-i", fields, "-f", "/cube", "-o", "look.png"},
       1, "The plane '0,0' has 2 indices; '/cube' has rank 3 and needs 1.\n"},
      {"one index for rank 4", {"-p", "1", "-i", fields, "-f", "/hyper", "-o", "look.png"}, 1,
       "The plane '1' has 1 indices; '/hyper' has rank 4 and needs 2.\n"},
      {"a plane of rank 2", {"-p", "0", "-i", fields, "-f", "/ramp", "-o", "look.png"}, 1,
       "The plane '0' has 1 indices; '/ramp' has rank 2 and needs 0.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly because look() would add -o, and "no words" and "no output" must run without
    // it.
    qvtest::RunResult r = runLook(c.args, dir_.path());
    // Tells a crash apart from an orderly refusal.
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // A refusal must leave no picture behind. The cases share one directory, so a file left by one
    // would also fail those after it.
    EXPECT_FALSE(qvtest::fileExists(output()));
  }
}

// Help and version asked for go to standard output.
TEST_F(Qvlook, FullUsageTextAndVersion) {
  for (const char* word : {"-v", "--version"}) {
    SCOPED_TRACE(word);
    // Neither -f nor -o is given: the version is printed, with status 0, before missing words are
    // complained of.
    qvtest::RunResult r = runLook({word, "-i", looktest::fieldsFile()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "");
  }
  for (const char* word : {"-h", "--help"}) {
    SCOPED_TRACE(word);
    qvtest::RunResult r = runLook({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The help is the usage line followed by the list of options, compared as a whole, so a change
    // to any option's text has to be made here too.
    EXPECT_EQ(r.out, kUsage +
                         "\t[-h]    Prints this help.\n"
                         "\t[-d]    Turns on debugging.\n"
                         "\t[-v]    Prints the version.\n"
                         "\t[-c colourmap]\n"
                         "\t        The colour map: viridis (the default) or gray.\n"
                         "\t[-w width]\n"
                         "\t        A field with more columns than this (default 1024) is\n"
                         "\t        reduced by averaging blocks of values.\n"
                         "\t[-n nodata]\n"
                         "\t        The value that marks missing data (default: the field's\n"
                         "\t        attribute _FillValue, missing_value or nodata).\n"
                         "\t[-p I1,I2]\n"
                         "\t        The plane of a field of rank 3 or 4 to picture: its\n"
                         "\t        leading indices (default: 0 in each).\n"
                       "\t[-r low,high]\n"
                       "\t        The colours span the values from the low to the high\n"
                       "\t        percentile (default: from the least to the greatest).\n"
                         "\t-i inputfile\n"
                         "\t        Specify the hdf file that should be read from.\n"
                         "\t-f fieldname\n"
                         "\t        The dataset or attribute to picture: of rank 2, or the\n"
                         "\t        first plane of rank 3 or 4.\n"
                         "\t-o image.png\n"
                         "\t        The PNG file to write.\n");
  }
}

TEST_F(Qvlook, WriteFailures) {
  const std::string missing = dir_.file("missing/look.png");
  struct Case {
    const char* name;
    std::string output;
    std::string err;
  };
  // A copy in the scratch directory, as this test names the input as the output, and a program
  // that failed to refuse would otherwise ruin the sample file the other tests share.
  const std::string input = dir_.file("input.h5");
  const std::string inputBytes = qvtest::readFile(looktest::sampleFile());
  qvtest::writeFile(input, inputBytes);
  // A second name for the same file: comparing the two paths as text would not find that they are
  // one.
  symlink(input.c_str(), dir_.file("link.png").c_str());
  // The first three fail on opening, the last on writing: Linux lets /dev/full be opened and then
  // answers each write with "No space left on device". That error may surface as late as the final
  // flush, so the program has to check that step too.
  const Case cases[] = {
      {"the input file", input,
       "Failed to open image file '" + input + "' for writing: it is the input file\n"},
      {"a link to the input file", dir_.file("link.png"),
       "Failed to open image file '" + dir_.file("link.png") +
           "' for writing: it is the input file\n"},
      {"a missing directory", missing,
       "Failed to open image file '" + missing + "' for writing: No such file or directory\n"},
      {"a full disk", "/dev/full",
       "Failed to write image file '/dev/full': No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RunResult r =
        runLook({"-i", input, "-f", "/data", "-o", c.output}, dir_.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    // The summary line reports a picture as written, so it must not appear when writing failed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Checked after all the cases: a refusal that came after the file had been opened for writing
  // would give the right message and still have emptied it.
  EXPECT_EQ(qvtest::readFile(input), inputBytes);
}

// The summary line escapes what comes from the file as the listing does:
// a name that turns the text around it, units that would clear the screen.
TEST(QvlookLine, NameAndUnitsAreEscaped) {
  qvtest::ScratchDir dir("look-escapes");
  // The backslashes are doubled for C++, so Python sees its own escapes. The name holds U+202E,
  // which reverses the text after it; the units hold an escape sequence, one backslash and U+009B.
  // Standard error is kept as the result, so a Python error or warning is shown by the check
  // below.
  const std::string made = qvtest::run({qvtest::pythonPath(), "-c",
      "import h5py, numpy\n"
      "f = h5py.File('f.h5', 'w')\n"
      "d = f.create_dataset(b'r\\xe2\\x80\\xaeb'.decode(), data=numpy.arange(4, dtype='i4').reshape(2, 2))\n"
      "d.attrs['units'] = numpy.bytes_(b'm\\x1b[2J\\\\\\xc2\\x9b')\n"}, dir.path()).err;
  ASSERT_EQ(made, "");
  // The literal is split before "b" because a hex escape in C++ takes every hex digit that
  // follows, and \xaeb would be read as one number.
  qvtest::RunResult r = runLook({"-i", "f.h5", "-f", "/r\xe2\x80\xae" "b", "-o", "out.png"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "/r\\u202eb: 2 x 2 int, min 0 m\\x1b[2J\\\\\\u009b, max 3 m\\x1b[2J\\\\\\u009b, no-data none "
            "-> out.png (256 x 256)\n");
}

}  // namespace
