// The reasons helpers called directly: their texts, and that they leave no
// HDF5 object open and print nothing of HDF5's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "access/access.h"
#include "reasons/reasons.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

using qvreasons::hdf5FileReason;
using qvreasons::hdf5Reason;
using qvreasons::inputFileReason;
using qvreasons::printReasonLine;
using qvreasons::systemReason;

TEST(ReasonsHelpers, SystemReasonsAndTheLine) {
  EXPECT_EQ(systemReason(0), "");
  EXPECT_EQ(systemReason(ENOSPC), "No space left on device");
  EXPECT_EQ(qvtest::captureStderr([] { printReasonLine(""); }), "");
  EXPECT_EQ(qvtest::captureStderr([] { printReasonLine("Is a directory"); }),
            "Is a directory\n");
}

TEST(ReasonsHelpers, WhyAFileCannotBeOpened) {
  initialiseLibrary();
  setDebugLevel(0);
  qvtest::ScratchDir dir("reasons-helpers");
  qvtest::writeFile(dir.file("text.h5"), "plain text\n");
  mkdir(dir.file("folder").c_str(), 0700);
  hid_t file = H5Fcreate(dir.file("good.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  ASSERT_GE(H5Fclose(file), 0);
  struct Case {
    const char* name;
    std::string input;
    std::string reason;
  } cases[] = {
      {"missing", "missing.h5", "No such file or directory"},
      {"directory", "folder", "Is a directory"},
      {"text", "text.h5", "file signature not found"},
      {"good", "good.h5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.input);
    qvtest::OpenObjects before;
    std::string reason;
    std::string err = qvtest::captureStderr([&] { reason = hdf5FileReason(path); });
    EXPECT_EQ(reason, c.reason.empty() ? "" : path + ": " + c.reason);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(before.same());
  }
  EXPECT_EQ(inputFileReason(dir.file("text.h5")), "");
  EXPECT_EQ(inputFileReason(dir.file("folder")), "Is a directory");
}

TEST(ReasonsHelpers, TheSystemsMessageThatHdf5Quotes) {
  initialiseLibrary();
  setDebugLevel(0);
  // A failed open of a missing file leaves HDF5's stack with the system's
  // message quoted in its innermost entry.
  hid_t file = H5Fopen("/nonexistent-dir/missing.h5", H5F_ACC_RDONLY, H5P_DEFAULT);
  EXPECT_LT(file, 0);
  EXPECT_EQ(hdf5Reason(), "No such file or directory");
  // Walking the stack leaves it as it was.
  EXPECT_EQ(hdf5Reason(), "No such file or directory");
}

}  // namespace
