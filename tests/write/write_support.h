// Shared pieces of the writing tests: a quiet-HDF5, talkative-library
// fixture with a scratch directory, and the independent description of a
// written file.
#ifndef QV_TESTS_WRITE_SUPPORT_H
#define QV_TESTS_WRITE_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace qvtest {

// Every object of the file as h5py sees it, one line each (describe_h5.py).
std::string describeFile(const std::string& path);

// The whole output of h5dump with the options, run in directory on its file
// name there (so that the dump does not show the scratch path).
std::string dumpFile(const std::string& directory, const std::string& name,
                     const std::vector<std::string>& options = {});

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override { talk(); }
  // Every test releases what it made: the handles the writer leaves in the
  // nodes go with them.
  void TearDown() override { EXPECT_TRUE(openAtStart_.same()); }
  // Library messages on, HDF5's own error stacks off. Releasing a node that
  // holds a type switches HDF5's printing back on, so tests call this again
  // before capturing messages.
  static void talk();

  OpenObjects openAtStart_;
  ScratchDir dir{"write"};
};

}  // namespace qvtest

#endif
