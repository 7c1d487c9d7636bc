// qvlook's colour range from percentiles (-r), and the summary of a packed
// netCDF variable, unpacked with its scale_factor and add_offset and given
// in its units.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "look_support.h"

namespace {

using looktest::readPicture;
using looktest::runLook;

class QvlookRange : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 20 x 20 ramp 0..399 with one hot pixel, written by h5py.
    qvtest::RunResult made = qvtest::run({qvtest::pythonPath(), "-c",
                                          "import h5py,numpy as np,sys\n"
                                          "a=np.arange(400,dtype='f4').reshape(20,20)\n"
                                          "a[7,7]=1e6\n"
                                          "with h5py.File(sys.argv[1],'w') as f:\n"
                                          "    f['/hot']=a\n",
                                          dir_.file("hot.h5")});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // The distinct pixels of the picture at path.
  static std::set<std::string> distinctPixels(const std::string& path) {
    looktest::Picture picture = readPicture(path);
    return std::set<std::string>(picture.pixels.begin(), picture.pixels.end());
  }
  qvtest::ScratchDir dir_{"look-range"};
};

TEST_F(QvlookRange, PercentilesSpreadTheColoursPastAnOutlier) {
  qvtest::RunResult whole =
      runLook({"-c", "gray", "-i", "hot.h5", "-f", "/hot", "-o", "whole.png"}, dir_.path());
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.out, "/hot: 20 x 20 float, min 0, max 1e+06, no-data none -> whole.png (260 x 260)\n");
  // numpy.percentile of the 400 values at 1 and 99: 3.99 and 396.01 (the
  // outlier, in the place of 147, is the largest value).
  qvtest::RunResult spread = runLook(
      {"-c", "gray", "-r", "1,99", "-i", "hot.h5", "-f", "/hot", "-o", "spread.png"}, dir_.path());
  EXPECT_EQ(spread.status, 0);
  EXPECT_EQ(spread.err, "");
  EXPECT_EQ(spread.out,
            "/hot: 20 x 20 float, min 0, max 1e+06, colours 3.99 to 396.01 (percentiles 1 to 99), "
            "no-data none -> spread.png (260 x 260)\n");
  // The whole range puts the ramp in the first grey level or two and the
  // outlier alone in white; the percentiles spread the ramp over the map.
  EXPECT_LE(distinctPixels(dir_.file("whole.png")).size(), 3u);
  EXPECT_GE(distinctPixels(dir_.file("spread.png")).size(), 250u);
}

TEST_F(QvlookRange, PercentilesThatAreRefused) {
  const std::string tail = "' are not LOW,HIGH with 0 <= LOW < HIGH <= 100.\n";
  for (const char* word : {"5", "99,1", "50,50", "-1,50", "0,101", "a,b", "1,", ",9", "1,2,3"}) {
    SCOPED_TRACE(word);
    qvtest::RunResult r =
        runLook({"-r", word, "-i", "hot.h5", "-f", "/hot", "-o", "look.png"}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The percentiles '" + std::string(word) + tail);
    EXPECT_FALSE(qvtest::fileExists(dir_.file("look.png")));
  }
}

TEST_F(QvlookRange, PackedNetcdfVariablesAreSummedUpUnpacked) {
  const std::string cdl =
      "netcdf cf {\n"
      "dimensions:\n  y = 2 ;\n  x = 3 ;\n"
      "variables:\n"
      "  short t2m(y, x) ;\n"
      "    t2m:scale_factor = 0.0019 ;\n    t2m:add_offset = 273.15 ;\n"
      "    t2m:units = \"K\" ;\n    t2m:_FillValue = -32767s ;\n"
      "  byte cover(y, x) ;\n"
      "    cover:scale_factor = 0.01f ;\n    cover:units = \"percent\" ;\n"
      "  byte offsetOnly(y, x) ;\n    offsetOnly:add_offset = -100. ;\n"
      "  short plain(y, x) ;\n    plain:units = \"m\" ;\n"
      "data:\n"
      "  t2m = -10925, 0, 21575, 100, _, 300 ;\n"
      "  cover = 0, 50, 100, 20, 30, 40 ;\n"
      "  offsetOnly = -5, 0, 5, 10, 20, 30 ;\n"
      "  plain = 1, 2, 3, 4, 5, 6 ;\n"
      "}\n";
  qvtest::writeFile(dir_.file("cf.cdl"), cdl);
  qvtest::RunResult made =
      qvtest::run({"ncgen", "-k", "nc4", "-o", "cf.nc", "cf.cdl"}, dir_.path());
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    const char* field;
    std::vector<std::string> options;
    std::string summary;
  } cases[] = {
      // -10925 x 0.0019 + 273.15 and 21575 x 0.0019 + 273.15.
      {"/t2m", {},
       "/t2m: 2 x 3 short, min 252.3925 K, max 314.1425 K, no-data -32767 (_FillValue) -> "
       "look.png (258 x 172)\n"},
      // 100 x float(0.01) is 0.99999998 in double.
      {"/cover", {},
       "/cover: 2 x 3 schar, min 0 percent, max 1 percent, no-data none -> look.png (258 x 172)\n"},
      {"/offsetOnly", {},
       "/offsetOnly: 2 x 3 schar, min -105, max -70, no-data none -> look.png (258 x 172)\n"},
      {"/plain", {}, "/plain: 2 x 3 short, min 1 m, max 6 m, no-data none -> look.png (258 x 172)\n"},
      // The percentiles of 0, 20, 30, 40, 50, 100 at 0 and 50 are 0 and 35.
      {"/cover", {"-r", "0,50"},
       "/cover: 2 x 3 schar, min 0 percent, max 1 percent, colours 0 percent to 0.35 percent "
       "(percentiles 0 to 50), no-data none -> look.png (258 x 172)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-i", "cf.nc", "-f", c.field, "-o", "look.png"});
    qvtest::RunResult r = runLook(args, dir_.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.summary);
  }
}

// A variable packed with a negative scale_factor (as ncpdq -P all_new
// writes one) is summed up and drawn as the same field stored unpacked:
// the unpacked minimum gets the first colour.
TEST_F(QvlookRange, ANegativeScaleFactorKeepsTheUnpackedOrder) {
  const std::string cdl =
      "netcdf negative {\n"
      "dimensions:\n  y = 2 ;\n  x = 3 ;\n"
      "variables:\n"
      "  short sst(y, x) ;\n"
      "    sst:scale_factor = -0.5 ;\n    sst:add_offset = 290. ;\n"
      "    sst:units = \"K\" ;\n"
      "  double unpacked(y, x) ;\n    unpacked:units = \"K\" ;\n"
      "data:\n"
      "  sst = 20, 0, -20, 10, 4, -8 ;\n"
      "  unpacked = 280, 290, 300, 285, 288, 294 ;\n"
      "}\n";
  qvtest::writeFile(dir_.file("negative.cdl"), cdl);
  qvtest::RunResult made =
      qvtest::run({"ncgen", "-k", "nc4", "-o", "negative.nc", "negative.cdl"}, dir_.path());
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    std::vector<std::string> options;
    std::string packed;
    std::string unpacked;
  } cases[] = {
      {{},
       "/sst: 2 x 3 short, min 280 K, max 300 K, no-data none -> sst.png (258 x 172)\n",
       "/unpacked: 2 x 3 double, min 280 K, max 300 K, no-data none -> unpacked.png (258 x "
       "172)\n"},
      // The percentiles of 280, 285, 288, 290, 294, 300 at 20 and 60.
      {{"-r", "20,60"},
       "/sst: 2 x 3 short, min 280 K, max 300 K, colours 285 K to 290 K (percentiles 20 to 60), "
       "no-data none -> sst.png (258 x 172)\n",
       "/unpacked: 2 x 3 double, min 280 K, max 300 K, colours 285 K to 290 K (percentiles 20 "
       "to 60), no-data none -> unpacked.png (258 x 172)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "whole range" : c.options[1]);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-c", "gray", "-i", "negative.nc"});
    std::vector<std::string> packedArgs = args, unpackedArgs = args;
    packedArgs.insert(packedArgs.end(), {"-f", "/sst", "-o", "sst.png"});
    unpackedArgs.insert(unpackedArgs.end(), {"-f", "/unpacked", "-o", "unpacked.png"});
    qvtest::RunResult packed = runLook(packedArgs, dir_.path());
    qvtest::RunResult unpacked = runLook(unpackedArgs, dir_.path());
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(packed.out, c.packed);
    EXPECT_EQ(unpacked.out, c.unpacked);
    looktest::Picture ours = readPicture(dir_.file("sst.png"));
    looktest::Picture theirs = readPicture(dir_.file("unpacked.png"));
    EXPECT_EQ(ours.pixels, theirs.pixels);
    EXPECT_NE(ours.at(0, 0), ours.at(257, 0));  // not one colour
  }
}

}  // namespace
