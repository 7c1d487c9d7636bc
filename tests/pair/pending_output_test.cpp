// The outputs that appear only when complete, used directly: refusals where
// a plain open would fail, a commit that puts back what it renamed when a
// later rename fails, removal of the temporary when the output is given up,
// and files written in place.
#include "atomic_output/pending_output.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "atomic_output/cleanup_on_signal.h"

#include "support/scratch.h"

namespace {

using qvtest::namesIn;
using qvtest::readFile;
using qvtest::writeFile;

bool writeText(qvtools::PendingOutput* output, const std::string& text) {
  std::FILE* stream = output->stream("w");
  return stream != nullptr && std::fputs(text.c_str(), stream) >= 0;
}

TEST(PendingOutput, RefusesWhereAPlainOpenWouldFail) {
  qvtest::ScratchDir dir("pending-refusals");
  mkdir(dir.file("folder").c_str(), 0700);
  symlink("loop", dir.file("loop").c_str());
  struct Case {
    const char* name;
    std::string output;
    int error;
  } cases[] = {
      {"a directory", dir.file("folder"), EISDIR},
      {"a name ending in a slash", dir.file("new/"), EISDIR},
      {"no such directory", dir.file("missing/out"), ENOENT},
      {"a link to itself", dir.file("loop"), ELOOP},
      {"an empty name", "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtools::PendingOutput output;
    errno = 0;
    EXPECT_FALSE(output.prepare(c.output));
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder", "loop"}));
}

TEST(PendingOutput, AFailedCommitPutsBackWhatItRenamed) {
  struct Case {
    const char* name;
    bool firstExisted;
  } cases[] = {{"first output replaced a file", true}, {"first output was new", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::ScratchDir dir("pending-commit");
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    if (c.firstExisted) writeFile(first, "old first");
    writeFile(second, "old second");
    qvtools::PendingOutput one;
    qvtools::PendingOutput two;
    ASSERT_TRUE(one.prepare(first));
    ASSERT_TRUE(two.prepare(second));
    ASSERT_TRUE(writeText(&one, "new first"));
    ASSERT_TRUE(writeText(&two, "new second"));
    // The second output can no longer be renamed over.
    unlink(second.c_str());
    mkdir(second.c_str(), 0700);
    EXPECT_FALSE(qvtools::commitOutputs({&one, &two}));
    EXPECT_EQ(readFile(first), c.firstExisted ? "old first" : "");
    EXPECT_EQ(qvtest::fileExists(first), c.firstExisted);
    std::set<std::string> expected{"second"};
    if (c.firstExisted) expected.insert("first");
    EXPECT_EQ(namesIn(dir.path()), expected);
  }
}

TEST(PendingOutput, GivenUpOrWrittenInPlace) {
  qvtest::ScratchDir dir("pending-discard");
  const std::string kept = dir.file("kept");
  writeFile(kept, "kept");
  {
    qvtools::PendingOutput output;
    ASSERT_TRUE(output.prepare(kept));
    ASSERT_TRUE(writeText(&output, "never seen"));
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    // A name for a writer that takes no more than 40 characters.
    std::string alias = output.nameWithin(40);
    EXPECT_EQ(alias.compare(0, 14, "/proc/self/fd/"), 0) << alias;
    EXPECT_EQ(readFile(alias), "");
    EXPECT_EQ(output.nameWithin(10), "");
  }
  EXPECT_EQ(readFile(kept), "kept");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"kept"});
  // A device has no contents to keep: it is written as it is.
  qvtools::PendingOutput device;
  ASSERT_TRUE(device.prepare("/dev/null"));
  EXPECT_EQ(device.nameWithin(255), "/dev/null");
  ASSERT_TRUE(writeText(&device, "gone"));
  EXPECT_TRUE(qvtools::commitOutputs({&device}));
  struct stat status;
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Blocking the ending signals covers one thread: sent to a process with a
// worker thread, the signal lands in the worker while the calling thread has
// made a temporary and not yet recorded it. It must wait for the record, so
// that the temporary is removed and the program still ends by that signal.
TEST(PendingOutput, ASignalTakenByAnotherThreadWaitsForTheRecord) {
  // Run afresh: the commits of the other tests installed the handlers and
  // then ignored the ending signals, which an exec keeps ignored. The run
  // afresh, which the signal ends before any destructor, uses the scratch
  // directory this run names in the environment and makes none of its own.
  std::unique_ptr<qvtest::ScratchDir> dir;
  if (getenv("QV_TEST_THREAD_DIR") == nullptr) {
    dir = std::make_unique<qvtest::ScratchDir>("pending-threads");
    setenv("QV_TEST_THREAD_DIR", dir->path().c_str(), 1);
  }
  const std::string place = getenv("QV_TEST_THREAD_DIR");
  const std::string temporary = place + "/.qvtmp-thread";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGTERM, SIG_DFL);
        std::thread worker([] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
        worker.detach();
        {
          qvtools::SignalsHeld held;
          writeFile(temporary, "partial");
          kill(getpid(), SIGTERM);  // taken by the worker, which blocks nothing
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          qvtools::removeOnSignal(temporary);
        }
        _exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(namesIn(place), std::set<std::string>{});
  unsetenv("QV_TEST_THREAD_DIR");
}

}  // namespace
