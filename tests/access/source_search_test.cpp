// Whether HDF5 passes over a virtual source file that is there but does not
// open: the library's answer, found by asking HDF5 in a scratch directory of
// its own, is what h5py meets in the same case, and the scratch directory
// is gone afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "access/access.h"
#include "access/hdf5_compat.h"
#include "support/hdf5_objects.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// An absolute source name that leads to an empty file, and beside the
// virtual dataset's file a good source of the same last name.
const char kWitness[] = R"(
import os, sys, h5py, numpy as np
out = sys.argv[1]
os.makedirs(out + "/there")
open(out + "/there/source.h5", "wb").close()
with h5py.File(out + "/source.h5", "w") as f:
    f["v"] = np.array([7], dtype="i4")
with h5py.File(out + "/virtual.h5", "w") as f:
    layout = h5py.VirtualLayout(shape=(1,), dtype="i4")
    layout[:] = h5py.VirtualSource(out + "/there/source.h5", "v", shape=(1,))
    f.create_virtual_dataset("v", layout, fillvalue=-1)
with h5py.File(out + "/virtual.h5", "r") as f:
    try:
        print("passes" if f["v"][0] == 7 else "other")
    except OSError:
        print("fails")
)";

TEST(SourceSearch, PassingOverAFileThatDoesNotOpenIsWhatHdf5Does) {
  initialiseLibrary();
  qvtest::OpenObjects openAtStart;
  qvtest::ScratchDir dir("source-search");
  qvtest::ScratchDir temporary("source-search-tmp");
  qvtest::writeFile(dir.file("witness.py"), kWitness);
  qvtest::RunResult witness =
      qvtest::run({qvtest::pythonPath(), dir.file("witness.py"), dir.file("files")});
  ASSERT_EQ(witness.status, 0) << witness.err;
  ASSERT_TRUE(witness.out == "passes\n" || witness.out == "fails\n") << witness.out;
  // The probe makes its scratch directory under TMPDIR.
  const char* before = std::getenv("TMPDIR");
  const std::string previous = before != nullptr ? before : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  const bool passes = qv::virtualSearchPassesFilesThatDoNotOpen();
  if (before != nullptr) {
    setenv("TMPDIR", previous.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(passes, witness.out == "passes\n");
  EXPECT_TRUE(qvtest::namesIn(temporary.path()).empty());
  EXPECT_TRUE(openAtStart.same());
}

}  // namespace
