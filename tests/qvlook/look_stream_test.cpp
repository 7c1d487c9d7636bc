// Pictures made as the plane streams: against a NumPy reduction of h5py's
// values and against qvlook's picture and line of the same field, under
// budgets that hold the plane and budgets that stream it in small pieces;
// a line's envelope; the reasons of fields that cannot be read; a large
// plane under a small budget and memory limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "leftout/listed_name.h"
#include "look_support.h"
#include "picture/picture.h"
#include "read/read.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The node list of a file with one dataset described.
struct Described {
  QV_NodeList* list = nullptr;
  const QV_Node* node = nullptr;
  Described(const std::string& file, const std::string& name) {
    list = scanFile(file.c_str());
    if (list == nullptr || !markNodeForFetch(list, name.c_str()) || !describeMarkedNodes(list)) {
      return;
    }
    node = findFieldNode(list, name.c_str());
  }
  ~Described() {
    if (list != nullptr) destroyNodeList(list);
  }
};

class StreamedLooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initialiseLibrary();
    setDebugLevel(0);
    dir_ = new qvtest::ScratchDir("look-stream");
    made_ = qvtest::runPython("qvlook/make_stream_fields.py", {dir_->file("streams.h5")}).status;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file() { return dir_->file("streams.h5"); }

  static qv::picture::PlanePicture picture(const std::string& file, const std::string& name,
                                           std::size_t budget) {
    Described described(file, name);
    EXPECT_NE(described.node, nullptr) << name;
    if (described.node == nullptr) return {};
    qv::Handle handle = qv::fileHandle(openDataFile(file.c_str(), "r"));
    qv::picture::PictureRequest request;
    request.map = qv::picture::findColourMap("gray");
    request.budget = budget;
    request.outputName = "look.png";
    request.escape = qvtools::listedName;
    return qv::picture::pictureOfDataset(handle.get(), described.list, *described.node, request);
  }

  static qvtest::ScratchDir* dir_;
  static int made_;
};

qvtest::ScratchDir* StreamedLooks::dir_ = nullptr;
int StreamedLooks::made_ = -1;

TEST_F(StreamedLooks, PicturesAreNumpysReductionAndQvlooksPictureUnderEveryBudget) {
  ASSERT_EQ(made_, 0);
  // Fill values and NaN, packed values with units, a negative scale_factor,
  // gzip chunks reduced by 8, an enlarged plane, the first plane of a cube.
  const char* fields[] = {"/noisy", "/packed", "/negative", "/wide", "/small", "/cube"};
  // 0: the default budget, which holds each plane; 16 KiB streams it in
  // small pieces, the percentiles' ranks taking more than one pass.
  const std::size_t budgets[] = {0, 16 << 10};
  for (const char* field : fields) {
    const std::string png = dir_->file("look.png");
    qvtest::RunResult look = looktest::runLook(
        {"-c", "gray", "-r", "2,98", "-w", "256", "-i", file(), "-f", field, "-o", "look.png"},
        dir_->path());
    ASSERT_EQ(look.status, 0) << look.err;
    const std::string qvlookPicture = readFile(png);
    for (std::size_t budget : budgets) {
      SCOPED_TRACE(std::string(field) + " budget " + std::to_string(budget));
      qvtest::OpenObjects before;
      qv::picture::PlanePicture made = picture(file(), field, budget);
      EXPECT_TRUE(before.same());
      ASSERT_TRUE(made.made) << made.reason;
      EXPECT_EQ(made.reason, "");
      EXPECT_EQ(made.png, qvlookPicture);
      EXPECT_EQ(made.summary + "\n", look.out);
    }
    // Every budget gave qvlook's picture, which is NumPy's.
    qvtest::RunResult checked =
        qvtest::runPython("qvlook/check_stream_picture.py", {file(), field, png, "256"});
    EXPECT_EQ(checked.out, "same\n") << field << checked.err;
  }
}

TEST_F(StreamedLooks, TheColourRangeIsGivenUnpackedInItsUnits) {
  ASSERT_EQ(made_, 0);
  struct Case {
    const char* field;
    std::string units;
  };
  // The texts the summary line gives after "colours".
  const Case cases[] = {{"/packed", "K"}, {"/negative", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    qv::picture::PlanePicture made = picture(file(), c.field, 16 << 10);
    ASSERT_TRUE(made.made) << made.reason;
    ASSERT_TRUE(made.rangeFound);
    EXPECT_LT(made.low, made.high);
    EXPECT_EQ(made.units, c.units);
    const std::string said = ", colours " + made.lowText + " to " + made.highText +
                             " (percentiles 2 to 98)";
    EXPECT_NE(made.summary.find(said), std::string::npos) << made.summary;
  }
}

TEST_F(StreamedLooks, ALineIsItsRunsLeastAndGreatestValuesUnpacked) {
  ASSERT_EQ(made_, 0);
  // NumPy's envelope of h5py's values: runs of floor(i x points / n).
  qvtest::RunResult expected = qvtest::run(
      {qvtest::pythonPath(), "-c",
       "import h5py,numpy as np,sys\n"
       "f=h5py.File(sys.argv[1],'r')\n"
       "for name,points in (('line',100),('line',3000),('scalar',5)):\n"
       "  d=f[name]; v=np.atleast_1d(d[()]).astype('f8')\n"
       "  ok=~np.isnan(v)\n"
       "  if '_FillValue' in d.attrs: ok&=np.atleast_1d(d[()])!=d.attrs['_FillValue']\n"
       "  v=v*float(d.attrs.get('scale_factor',1))+float(d.attrs.get('add_offset',0))\n"
       "  n=len(v); p=min(points,n); run=(np.arange(n)*p)//n\n"
       "  for i in range(p):\n"
       "    w=v[(run==i)&ok]\n"
       "    print('%r %r'%(float(w.min()),float(w.max())) if len(w) else 'nan nan')\n",
       file()});
  ASSERT_EQ(expected.status, 0) << expected.err;
  std::string got;
  const std::pair<const char*, std::uint64_t> lines[] = {
      {"/line", 100}, {"/line", 3000}, {"/scalar", 5}};
  for (const auto& [name, points] : lines) {
    for (std::size_t budget : {std::size_t(0), std::size_t(1) << 10}) {
      Described described(file(), name);
      ASSERT_NE(described.node, nullptr);
      qv::Handle handle = qv::fileHandle(openDataFile(file().c_str(), "r"));
      qv::picture::Envelope envelope = qv::picture::envelopeOfDataset(
          handle.get(), described.list, *described.node, points, budget);
      ASSERT_TRUE(envelope.made) << envelope.reason;
      EXPECT_EQ(envelope.values, std::string(name) == "/line" ? 1000u : 1u);
      std::string text;
      for (std::size_t i = 0; i < envelope.low.size(); ++i) {
        char pair[80];
        if (envelope.low[i] != envelope.low[i]) {
          std::snprintf(pair, sizeof pair, "nan nan\n");
        } else {
          std::snprintf(pair, sizeof pair, "%.17g %.17g\n", envelope.low[i], envelope.high[i]);
        }
        text += pair;
      }
      if (budget == 0) got += text;
      else EXPECT_EQ(text, got.substr(got.size() - text.size()));
    }
  }
  // Python's repr is the shortest text that reads back; compare as numbers.
  std::istringstream want(expected.out), have(got);
  std::string a, b;
  int lineCount = 0;
  while (std::getline(want, a) && std::getline(have, b)) {
    ++lineCount;
    double w1, w2, h1, h2;
    if (a == "nan nan") {
      EXPECT_EQ(b, a);
      continue;
    }
    ASSERT_EQ(std::sscanf(a.c_str(), "%lf %lf", &w1, &w2), 2);
    ASSERT_EQ(std::sscanf(b.c_str(), "%lf %lf", &h1, &h2), 2);
    EXPECT_EQ(w1, h1) << lineCount;
    EXPECT_EQ(w2, h2) << lineCount;
  }
  EXPECT_EQ(lineCount, 100 + 1000 + 1);
}

TEST_F(StreamedLooks, FieldsThatCannotBeReadGiveTheReasonLine) {
  ASSERT_EQ(made_, 0);
  const std::string damaged = dir_->file("damaged.h5");
  ASSERT_EQ(qvtest::runPython("pair/make_damaged_chunks.py", {damaged}).status, 0);
  qvtest::RunResult filtered = qvtest::runPython("pair/make_filtered.py", {dir_->path()});
  ASSERT_EQ(filtered.status, 0) << filtered.err;
  // HDF5 may find a zfp plugin: its search path is emptied while the
  // picture is made, and put back after.
  std::vector<std::string> paths;
  unsigned count = 0;
  ASSERT_GE(H5PLsize(&count), 0);
  for (unsigned i = 0; i < count; ++i) {
    char path[4096] = "";
    H5PLget(0, path, sizeof path);
    paths.push_back(path);
    H5PLremove(0);
  }
  struct Case {
    std::string file, field, reason;
  } cases[] = {
      {dir_->file("undecodable.h5"), "/zfp",
       "'/zfp' is compressed with filter 32013 (zfp), which cannot be decoded here"},
      {damaged, "/gzip", "the gzip stream of chunk [0,30] is damaged (inflate: incorrect data check)"},
      {damaged, "/lz4",
       "the lz4 stream of chunk [0,30] is damaged (lz4: its header gives 2401 bytes, not 2400)"},
      {file(), "/line", "'/line' has rank 1; a picture needs rank 2 or more"},
  };
  for (const Case& c : cases) {
    for (std::size_t budget : {std::size_t(0), std::size_t(4) << 10}) {
      SCOPED_TRACE(c.field + " budget " + std::to_string(budget));
      qvtest::OpenObjects before;
      qv::picture::PlanePicture made;
      // HDF5's own report of the failed read, where its error printing is on.
      qvtest::captureStderr([&] { made = picture(c.file, c.field, budget); });
      EXPECT_TRUE(before.same());
      EXPECT_FALSE(made.made);
      EXPECT_EQ(made.png, "");
      EXPECT_EQ(made.reason, c.reason);
    }
  }
  for (const std::string& path : paths) H5PLappend(path.c_str());
}

// A plane of 256 MiB under a budget of 8 MiB and (where the programs keep
// to it) a memory limit of 96 MiB: qvlook makes the picture NumPy makes.
TEST_F(StreamedLooks, ALargePlaneNeedsNoMoreMemoryThanTheBudget) {
  const std::string big = dir_->file("big.h5");
  ASSERT_EQ(qvtest::runPython("qvlook/make_stream_fields.py", {big, "big"}).status, 0);
  std::vector<std::string> argv{"env", "QV_MEMORY_BUDGET=8M", "OMP_NUM_THREADS=2"};
  if (QV_MEMORY_LIMIT_BUILT) argv.push_back("QV_MEMORY_LIMIT=96");
  argv.insert(argv.end(), {qvtest::tool("qvlook"), "-c", "gray", "-r", "2,98", "-w", "256", "-i",
                           big, "-f", "/big", "-o", dir_->file("big.png")});
  qvtest::RunResult look = qvtest::run(argv);
  ASSERT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(look.err, "");
  qvtest::RunResult checked = qvtest::runPython(
      "qvlook/check_stream_picture.py", {big, "/big", dir_->file("big.png"), "256"});
  EXPECT_EQ(checked.out, "same\n") << checked.err;
  std::remove(big.c_str());
}

}  // namespace
