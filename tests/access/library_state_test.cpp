// The verbose flag and the switch of HDF5's automatic error printing.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "support/capture.h"
#include "support/library_state.h"

namespace {

// Drives the verbose flag, errorReportsEnabled and HDF5's error handler through initialiseLibrary,
// setDebugLevel and the suppress/restore pair, and checks that they agree after each step. The
// tests install counter_ first, because the library saves whichever handler it finds when it
// switches printing off. Provoking one HDF5 error then shows as one report or none whether
// printing is really on.
class LibraryState : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
  qvtest::ErrorCounter counter_;
};

TEST_F(LibraryState, InitialiseLibraryMakesBothQuietAndRemembersTheHandler) {
  counter_.install();
  // Set beforehand so that the 0 expected below has to come from initialiseLibrary.
  verbose = 1;
  initialiseLibrary();
  EXPECT_EQ(verbose, 0);
  EXPECT_EQ(errorReportsEnabled, 0);
  EXPECT_FALSE(qvtest::hdf5PrintingOn());
  EXPECT_EQ(savedErrorFunc, qvtest::ErrorCounter::handler());
  EXPECT_EQ(savedErrorData, &counter_);
  EXPECT_EQ(counter_.reportsOfOneError(), 0);
}

TEST_F(LibraryState, SetDebugLevelDecidesWhoTalks) {
  struct Case {
    int level;
    int verbose;
    bool hdf5Prints;
  };
  // Levels 0 and 1 keep HDF5 quiet; -1 and 7 act like 2, with both talking.
  const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 1, true}, {-1, 1, true}, {7, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    // Without this reset, level -1 would start with the printing that level 2 left on.
    qvtest::resetLibraryState();
    counter_.install();
    initialiseLibrary();
    setDebugLevel(c.level);
    EXPECT_EQ(verbose, c.verbose);
    EXPECT_EQ(errorReportsEnabled, c.hdf5Prints ? 1 : 0);
    EXPECT_EQ(counter_.inForce(), c.hdf5Prints);
    EXPECT_EQ(counter_.reportsOfOneError(), c.hdf5Prints ? 1 : 0);
    // The mode is refused with the library's own message, so this checks verbose apart from HDF5's
    // handler.
    std::string err = qvtest::captureStderr([] { openDataFile("unused.h5", "bad"); });
    EXPECT_EQ(err, c.verbose == 1 ? "Illegal mode given when opening file, should be (r|w|rw)\n" : "");
  }
}

TEST_F(LibraryState, LoweringTheLevelAgainSilencesBoth) {
  counter_.install();
  initialiseLibrary();
  setDebugLevel(2);
  setDebugLevel(0);
  EXPECT_EQ(verbose, 0);
  EXPECT_EQ(errorReportsEnabled, 0);
  EXPECT_EQ(counter_.reportsOfOneError(), 0);
  EXPECT_EQ(savedErrorFunc, qvtest::ErrorCounter::handler());
}

TEST_F(LibraryState, TwoSuppressesAndOneRestoreLeavePrintingOnWithTheFirstSavedHandler) {
  counter_.install();
  suppressErrorReports();
  EXPECT_FALSE(qvtest::hdf5PrintingOn());
  suppressErrorReports();  // already off: the saved handler stays the first one
  EXPECT_EQ(savedErrorFunc, qvtest::ErrorCounter::handler());
  EXPECT_EQ(savedErrorData, &counter_);
  // One restore undoes both suppressions: the switch is on or off and does not count nesting.
  restoreErrorReports();
  EXPECT_EQ(errorReportsEnabled, 1);
  EXPECT_TRUE(counter_.inForce());
  EXPECT_EQ(counter_.reportsOfOneError(), 1);
}

TEST_F(LibraryState, RestoreWhilePrintingIsOnChangesNothing) {
  counter_.install();  // nothing has been saved yet
  restoreErrorReports();
  EXPECT_EQ(errorReportsEnabled, 1);
  EXPECT_TRUE(counter_.inForce());
  EXPECT_EQ(counter_.reportsOfOneError(), 1);
}

TEST_F(LibraryState, ABracketAfterInitialiseLeavesPrintingOn) {
  counter_.install();
  initialiseLibrary();
  setDebugLevel(0);
  // Printing is already off here, so the bracket ends with it on instead of returning to the quiet
  // state.
  suppressErrorReports();
  restoreErrorReports();
  EXPECT_EQ(errorReportsEnabled, 1);
  EXPECT_TRUE(counter_.inForce());
  EXPECT_EQ(verbose, 0);
}

}  // namespace
