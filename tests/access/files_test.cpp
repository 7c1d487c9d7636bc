// Opening, creating and closing HDF5 files.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// Opens, creates and closes files through the library and checks the handles, what is printed to
// stderr and what is left on disk. The fixture makes its input with HDF5 directly and reads
// results back with h5py in a separate process, so neither side of a check rests on the functions
// under test. Where a test takes a snapshot of the open HDF5 objects, it compares it after the
// calls, so a handle left open by a failing or succeeding path shows up.
const char kIllegalMode[] = "Illegal mode given when opening file, should be (r|w|rw)\n";

class Files : public ::testing::Test {
 protected:
  // A file holding a group /g with an attribute "a" on the root, made with
  // HDF5 directly.
  std::string makeFile(const std::string& name) {
    std::string path = dir_.file(name);
    // The handles close as the function returns, the file last because it was declared first, so
    // the caller gets the path of a closed file.
    qv::Handle file = qv::fileHandle(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    EXPECT_TRUE(file);
    qv::Handle group = qv::groupHandle(H5Gcreate2(file.get(), "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    qv::Handle space = qv::spaceHandle(H5Screate(H5S_SCALAR));
    qv::Handle attr = qv::attributeHandle(
        H5Acreate2(file.get(), "a", H5T_NATIVE_INT, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    EXPECT_TRUE(group && attr);
    return path;
  }

  // Top-level names and root attributes as h5py, an independent reader, sees them.
  static std::string listedByH5py(const std::string& path) {
    // Both lists are sorted, so the text compared doesn't depend on the order of storage:
    // makeFile's result prints as ['g'] ['a'].
    qvtest::RunResult r = qvtest::run(
        {QV_PYTHON, "-c",
         "import h5py, sys\n"
         "f = h5py.File(sys.argv[1], 'r')\n"
         "print(sorted(f.keys()), sorted(f.attrs.keys()))\n",
         path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  qvtest::FreshLibraryState fresh_;
  qvtest::ScratchDir dir_{"files"};
};

TEST_F(Files, LegalModesOpenTheFileWithTheirAccess) {
  struct Case {
    const char* mode;
    unsigned intent;
  };
  const Case cases[] = {
      {"r", H5F_ACC_RDONLY}, {"w", H5F_ACC_RDWR}, {"rw", H5F_ACC_RDWR}, {"wr", H5F_ACC_RDWR}};
  std::string path = makeFile("modes.h5");
  initialiseLibrary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Taken inside the loop, so a leak is reported for the mode that caused it.
    qvtest::OpenObjects before;
    hid_t file = openDataFile(path.c_str(), c.mode);
    ASSERT_GE(file, 0);
    unsigned intent = 0;
    EXPECT_GE(H5Fget_intent(file, &intent), 0);
    // H5F_ACC_RDONLY is 0, so the mask leaves just the read-write bit: 0 is expected for "r",
    // H5F_ACC_RDWR for the rest.
    EXPECT_EQ(intent & (H5F_ACC_RDONLY | H5F_ACC_RDWR), c.intent);
    // The same file is reopened for each mode, so the group needs a name of its own or a later
    // creation would fail as a duplicate.
    std::string group = std::string("/made_with_") + c.mode;
    hid_t made = H5Gcreate2(file, group.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_EQ(made >= 0, c.intent == H5F_ACC_RDWR);
    if (made >= 0) H5Gclose(made);
    EXPECT_GE(closeDataFile(file), 0);
    EXPECT_TRUE(before.same());
  }
  // "r" adds no group, and in sorted order "rw" comes before "w" and "w" before "wr".
  EXPECT_EQ(listedByH5py(path), "['g', 'made_with_rw', 'made_with_w', 'made_with_wr'] ['a']\n");
}

TEST_F(Files, IllegalModesAreRefusedWithoutCallingHdf5) {
  // Near misses of the legal modes: wrong case, a space before or after, an extra letter, nothing
  // at all and a null pointer.
  const char* const modes[] = {"R", "rw ", "", "W", "rwx", " r", nullptr};
  std::string path = makeFile("kept.h5");
  const std::string bytes = qvtest::readFile(path);
  const std::string missing = dir_.file("missing.h5");
  qvtest::ErrorCounter hdf5;
  hdf5.install();  // HDF5's printing on: a call to HDF5 that fails would be counted
  for (const char* mode : modes) {
    SCOPED_TRACE(mode == nullptr ? "none" : std::string("'") + mode + "'");
    for (int talk : {0, 1}) {
      verbose = talk;
      qvtest::OpenObjects before;
      // 0 is neither a valid result nor the expected -1, so a call that gave nothing back can't
      // pass.
      hid_t existing = 0;
      hid_t absent = 0;
      std::string err = qvtest::captureStderr([&] {
        existing = openDataFile(path.c_str(), mode);
        absent = openDataFile(missing.c_str(), mode);
      });
      EXPECT_EQ(existing, -1);
      EXPECT_EQ(absent, -1);
      // Two refused calls give the message twice when verbose is 1, and nothing when it is 0.
      EXPECT_EQ(err, talk == 1 ? std::string(kIllegalMode) + kIllegalMode : "");
      EXPECT_TRUE(before.same());
    }
  }
  // Had a refused mode reached HDF5, opening the missing file would have failed there and raised
  // this count.
  EXPECT_EQ(hdf5.reports, 0);
  EXPECT_EQ(qvtest::readFile(path), bytes);
  EXPECT_FALSE(qvtest::fileExists(missing));
}

TEST_F(Files, HdfFailuresArePassedOnWithoutAMessageOfTheLibrary) {
  initialiseLibrary();
  setDebugLevel(1);  // the library talks, HDF5 stays quiet
  const std::string missing = dir_.file("missing.h5");
  const std::string notHdf5 = dir_.file("text.h5");
  qvtest::writeFile(notHdf5, "not an HDF5 file\n");
  qvtest::OpenObjects before;
  hid_t absent = 0;
  hid_t wrong = 0;
  hid_t created = 0;
  std::string err = qvtest::captureStderr([&] {
    absent = openDataFile(missing.c_str(), "r");
    wrong = openDataFile(notHdf5.c_str(), "rw");
    // The parent directories don't exist, so the file can't be created.
    created = createDataFile(dir_.file("no/such/dir.h5").c_str());
  });
  EXPECT_LT(absent, 0);
  EXPECT_LT(wrong, 0);
  EXPECT_LT(created, 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(before.same());
}

TEST_F(Files, CreateDataFileTruncatesAnExistingFile) {
  std::string path = makeFile("full.h5");
  // Shows that there is content to lose; without it the empty listing at the end would prove
  // nothing.
  ASSERT_EQ(listedByH5py(path), "['g'] ['a']\n");
  qvtest::OpenObjects before;
  hid_t file = createDataFile(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(closeDataFile(file), 0);
  EXPECT_TRUE(before.same());
  EXPECT_EQ(listedByH5py(path), "[] []\n");
}

TEST_F(Files, CreateDataFileReplacesAFileThatIsNotHdf5) {
  std::string path = dir_.file("text.h5");
  qvtest::writeFile(path, "some text that is not HDF5\n");
  hid_t file = createDataFile(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(closeDataFile(file), 0);
  EXPECT_GT(H5Fis_hdf5(path.c_str()), 0);
  EXPECT_EQ(listedByH5py(path), "[] []\n");
}

TEST_F(Files, CloseDataFileReturnsTheStatusOfTheClose) {
  hid_t file = createDataFile(dir_.file("closed.h5").c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(closeDataFile(file), 0);
  EXPECT_EQ(qvtest::openFileObjects(), 0);
  initialiseLibrary();
  // The handle is stale by now, so HDF5 reports a failure, which has to reach the caller as a
  // negative status.
  EXPECT_LT(closeDataFile(file), 0);  // already closed
}

}  // namespace
