// How a long export ends when it is stopped: by a signal to the program at
// many moments, or by the reading child's CPU-time limit. No temporary is
// ever left, and the outputs change only under status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::readFile;
using qvtest::ScratchDir;

// Also the exact size of the exported data: 16384 x 16384 values of 4 bytes are 1,073,741,824
// bytes.
constexpr std::uint64_t kGiB = 1ull << 30;

const char kInfo[] =
    "DATATYPE: DATASET\nFIELDNAME: /field\nDATASIZE: 4\nDATAFORMAT: float\nDIMS: [16384,16384]\n";

// A missing file gives 0, so it fails a comparison with the expected size without a check of its
// own.
std::uint64_t sizeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

class RunEndings : public ::testing::Test {
 protected:
  // Runs once for all tests here, as the 1 GiB input is costly to make. A shortage or a failure is
  // noted in skipped_, and SetUp then skips each test.
  static void SetUpTestSuite() {
    struct statvfs disk {};
    struct sysinfo memory {};
    inputs_ = new ScratchDir("endings-input");
    // The two calls stand first because || stops at the first true operand: the figures in disk
    // and memory are read only once both calls have filled them.
    if (statvfs(inputs_->path().c_str(), &disk) != 0 || sysinfo(&memory) != 0 ||
        disk.f_bavail * disk.f_frsize < 5 * kGiB ||
        (memory.freeram + memory.bufferram) * memory.mem_unit < 3 * kGiB) {
      skipped_ = "the 1 GiB export needs 5 GiB of disk and 3 GiB of memory free";
      return;
    }
    qvtest::RunResult made = qvtest::runPython("faults/make_large_field.py", {field()});
    if (made.status != 0) skipped_ = "the 1 GiB field could not be made: " + made.err;
  }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }
  void SetUp() override {
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  }
  static std::string field() { return inputs_->file("large.h5"); }

  // The user's pair, in place before each run.
  void putUsersPair() {
    // Written anew before each run, since a run that succeeds replaces both files.
    qvtest::writeFile(out_.file("p.info"), "the user's info\n");
    qvtest::writeFile(out_.file("p.data"), "the user's data\n");
  }
  bool usersPairKept() {
    return readFile(out_.file("p.info")) == "the user's info\n" &&
           readFile(out_.file("p.data")) == "the user's data\n";
  }
  bool newPairInPlace() {
    // The data file is judged by its size alone, which spares reading 1 GiB after each run; its
    // contents are not compared.
    return readFile(out_.file("p.info")) == kInfo &&
           sizeOf(out_.file("p.data")) == kGiB;
  }
  std::vector<std::string> exportCommand() const {
    return {qvtest::tool("qvunpack"), "-i", field(), "-f", "/field", "-o", out_.file("p")};
  }

  static ScratchDir* inputs_;
  static std::string skipped_;
  ScratchDir out_{"endings-out"};
  ScratchDir logs_{"endings-logs"};
};

ScratchDir* RunEndings::inputs_ = nullptr;
std::string RunEndings::skipped_;

TEST_F(RunEndings, ASignalToTheProgramAtAnyMomentLeavesNoTemporary) {
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT};
  // The signals take turns over these delays, so each gets four of them from early to late:
  // SIGINT, for example, comes after 30, 500, 1100 and 1900 ms.
  const int delaysMs[] = {30, 150, 300, 500, 700, 900, 1100, 1300, 1600, 1900, 2300, 2800};
  int stopped = 0;
  for (int i = 0; i < static_cast<int>(sizeof delaysMs / sizeof delaysMs[0]); ++i) {
    const int signal = signals[i % 3];
    SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delaysMs[i]) + " ms");
    putUsersPair();
    pid_t program = qvtest::startProgram(exportCommand(), "", logs_.file("out"), logs_.file("err"));
    ASSERT_GT(program, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[i]));
    // The program may have ended already. Until waitpid collects it, its process id stays
    // reserved, so the signal cannot reach some other process.
    kill(program, signal);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_EQ(qvtest::namesIn(out_.path()), (std::set<std::string>{"p.data", "p.info"}));
    // A signal that comes too late lets the export finish, and then the new pair must be complete.
    // Any other ending must leave the old pair as it was.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_TRUE(newPairInPlace());
    } else {
      ++stopped;
      // The program has to die by the signal itself, so that a calling shell sees the
      // interruption; exiting with a status of its own would not do.
      EXPECT_TRUE(WIFSIGNALED(status));
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal);
      }
      EXPECT_TRUE(usersPairKept());
      EXPECT_EQ(readFile(logs_.file("err")), "");
    }
  }
  // If each run had finished before its signal, the checks for a stopped run would not have been
  // made at all.
  EXPECT_GT(stopped, 0);
}

// Once the new pair is in place the run has done its work: signals sent
// from then on, again and again until the program ends, change neither the
// pair nor the status of success.
TEST_F(RunEndings, SignalsAfterTheNewPairIsInPlaceLeaveItWithSuccess) {
  putUsersPair();
  pid_t program = qvtest::startProgram(exportCommand(), "", logs_.file("out"), logs_.file("err"));
  ASSERT_GT(program, 0);
  int status = 0;
  pid_t ended = 0;
  while (!newPairInPlace() && (ended = waitpid(program, &status, WNOHANG)) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int i = 0; ended == 0; ++i) {
    kill(program, signals[i % 4]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = waitpid(program, &status, WNOHANG);
  }
  ASSERT_EQ(ended, program);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), 0);
  EXPECT_EQ(qvtest::namesIn(out_.path()), (std::set<std::string>{"p.data", "p.info"}));
  EXPECT_TRUE(newPairInPlace());
  EXPECT_EQ(readFile(logs_.file("err")), "");
}

TEST_F(RunEndings, TheCpuLimitLeavesNoTemporary) {
  putUsersPair();
  std::vector<std::string> command = exportCommand();
  // Slabs of a few KiB make the export cost far more than a second of CPU
  // time, however fast the machine streams the field; no clock limit, since
  // on a busy machine ten seconds may pass before the child has had one.
  command.insert(command.begin(),
                 {"/usr/bin/env", "QV_CPU_LIMIT=1", "QV_TIME_LIMIT=0", "QV_MEMORY_BUDGET=4K"});
  qvtest::RunResult run = qvtest::run(command);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, qvtest::tool("qvunpack") + ": reading '" + field() +
                         "' ran out of CPU time after 1 s (CPU time limit exceeded); the file is "
                         "damaged or was made to harm, or needs a higher QV_CPU_LIMIT (seconds)\n");
  EXPECT_EQ(qvtest::namesIn(out_.path()), (std::set<std::string>{"p.data", "p.info"}));
  EXPECT_TRUE(usersPairKept());
}

}  // namespace
