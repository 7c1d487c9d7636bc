// SIGINT and SIGTERM sent to a reading program reach its child, blocked in
// the open of a FIFO given as the input file: both end, the program by the
// same signal, and no process is left behind. The child runs under the
// system-call filter, as its /proc status shows. A hangup, interrupt, quit
// or termination that ends a program while its output is still under a
// temporary name leaves no temporary behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

// Starts argv in cwd with standard output and error to files there.
pid_t start(const std::vector<std::string>& argv, const std::string& cwd) {
  return qvtest::startProgram(argv, cwd, "program.out", "program.err");
}

std::string procText(pid_t pid, const std::string& entry) {
  return qvtest::readFile("/proc/" + std::to_string(pid) + "/" + entry);
}

// The child of pid, 0 while it has none.
pid_t childOf(pid_t pid) {
  std::istringstream children(procText(pid, "task/" + std::to_string(pid) + "/children"));
  pid_t child = 0;
  return children >> child ? child : 0;
}

// Polls ready() every pause until it holds (true) or a long while has
// passed (false).
template <typename Ready>
bool waitFor(Ready ready, std::chrono::microseconds pause = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(pause);
  }
  return false;
}

// The child of pid once it waits in a call to open (openat on this
// machine), or 0 when that is not seen within a long while.
bool blockedInOpen(pid_t pid) {
  return procText(pid, "syscall").rfind(std::to_string(SYS_openat) + " ", 0) == 0;
}

pid_t childBlockedInOpen(pid_t pid) {
  pid_t child = 0;
  waitFor([&] {
    child = childOf(pid);
    return child != 0 && blockedInOpen(child);
  });
  return child;
}

// Whether a temporary output (".qvtmp-" and ten letters) is in dir, and
// (with written) holds bytes already.
bool temporaryIn(const std::string& dir, bool written = false) {
  for (const std::string& name : qvtest::namesIn(dir)) {
    struct stat info;
    if (name.rfind(".qvtmp-", 0) == 0 &&
        (!written || (stat((dir + "/" + name).c_str(), &info) == 0 && info.st_size > 0))) {
      return true;
    }
  }
  return false;
}

// Whether process pid is stopped (every thread of it).
bool stopped(pid_t pid) {
  std::istringstream tasks(qvtest::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(tasks, line);) {
    if (line.rfind("State:", 0) == 0) return line.find("T (stopped)") != std::string::npos;
  }
  return false;
}

// Whether a signal other than SIGCONT waits to be delivered to process
// pid (to the process or its first thread), or pid is gone.
bool signalWaitsOrGone(pid_t pid) {
  std::istringstream status(procText(pid, "status"));
  bool seen = false;
  for (std::string line; std::getline(status, line);) {
    seen = true;
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
      unsigned long long pending = std::strtoull(line.c_str() + 7, nullptr, 16);
      if ((pending & ~(1ull << (SIGCONT - 1))) != 0) return true;
    }
  }
  return !seen;
}

TEST(Interrupt, ReachesTheChildAndEndsTheProgramByTheSameSignal) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int signal;
  };
  const Case cases[] = {
      {"qvshow, SIGINT", {qvtest::tool("qvshow"), "input.h5"}, SIGINT},
      {"qvshow, SIGTERM", {qvtest::tool("qvshow"), "input.h5"}, SIGTERM},
      {"qvunpack, SIGINT", {qvtest::tool("qvunpack"), "-i", "input.h5", "-o", "out", "-f", "/x"}, SIGINT},
      {"qvunpack, SIGTERM", {qvtest::tool("qvunpack"), "-i", "input.h5", "-o", "out", "-f", "/x"},
       SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::ScratchDir dir("interrupt");
    ASSERT_EQ(mkfifo(dir.file("input.h5").c_str(), 0600), 0);
    pid_t program = start(c.words, dir.path());
    ASSERT_GT(program, 0);
    pid_t child = childBlockedInOpen(program);
    EXPECT_NE(child, 0);
    if (child != 0 && QV_SYSCALL_FILTER_BUILT) {
      EXPECT_NE(procText(child, "status").find("\nSeccomp:\t2\n"), std::string::npos);
    }
    kill(program, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    // Reaped by the program, the child is gone.
    if (child != 0) {
      EXPECT_EQ(kill(child, 0), -1);
      EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_EQ(qvtest::readFile(dir.file("program.out")), "");
    EXPECT_EQ(qvtest::readFile(dir.file("program.err")), "");
    EXPECT_FALSE(qvtest::fileExists(dir.file("out.info")));
  }
}

// A reading program's run held while its output is under a temporary name:
// qvunpack's data output is a FIFO that no one reads, so the program waits
// in the open of it (it opens the outputs for its child) with the info
// file's temporary made; qvlook's child is
// stopped once its picture's temporary holds bytes, and continued once the
// program's signal has reached it.
struct HeldRun {
  const char* program;
  std::vector<std::string> args;  // after the program, in the scratch directory
  bool fifoData;                  // hold by the FIFO out.data, else by a stop
  const char* output;             // the output that must not appear
};

TEST(Interrupt, EndingSignalsLeaveNoTemporaryOutput) {
  qvtest::ScratchDir fixtures("interrupt-fields");
  const std::string fields = fixtures.file("fields.h5");
  ASSERT_EQ(qvtest::runPython("qvlook/make_look_fields.py", {fields}).status, 0);
  const HeldRun runs[] = {
      {"qvunpack", {"-i", fields, "-o", "out", "-f", "/ramp"}, true, "out.info"},
      {"qvlook", {"-i", fields, "-f", "/strips", "-o", "look.png"}, false, "look.png"},
  };
  for (const HeldRun& held : runs) {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      SCOPED_TRACE(std::string(held.program) + ", " + strsignal(signal));
      qvtest::ScratchDir dir("interrupt");
      if (held.fifoData) {
        ASSERT_EQ(mkfifo(dir.file("out.data").c_str(), 0600), 0);
      }
      std::vector<std::string> words{qvtest::tool(held.program)};
      words.insert(words.end(), held.args.begin(), held.args.end());
      pid_t program = 0;
      pid_t child = 0;
      // A stop can come after the picture was put in place; then the run
      // is made again, a few times at most.
      for (int attempt = 0; attempt < 5; ++attempt) {
        program = start(words, dir.path());
        ASSERT_GT(program, 0);
        if (held.fifoData) {
          EXPECT_TRUE(waitFor([&] { return blockedInOpen(program); }));
          break;
        }
        EXPECT_TRUE(waitFor([&] { return temporaryIn(dir.path(), true); },
                            std::chrono::microseconds(0)));
        child = childOf(program);
        if (child != 0) {
          kill(child, SIGSTOP);
          EXPECT_TRUE(waitFor([&] { return stopped(child); }));
        }
        if (temporaryIn(dir.path())) break;
        if (child != 0) kill(child, SIGCONT);
        int finished = 0;
        waitpid(program, &finished, 0);
        unlink(dir.file(held.output).c_str());
      }
      EXPECT_TRUE(temporaryIn(dir.path())) << "the output was complete before the stop";
      if (!held.fifoData) {
        EXPECT_NE(child, 0);
      }
      kill(program, signal);
      if (!held.fifoData && child != 0) {
        EXPECT_TRUE(waitFor([&] { return signalWaitsOrGone(child); }))
            << procText(child, "status");
        kill(child, SIGCONT);
      }
      int status = 0;
      ASSERT_EQ(waitpid(program, &status, 0), program);
      EXPECT_TRUE(WIFSIGNALED(status));
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal);
      }
      if (child != 0) {
        EXPECT_TRUE(waitFor([&] { return kill(child, 0) == -1 && errno == ESRCH; }));
      }
      EXPECT_FALSE(temporaryIn(dir.path()));
      EXPECT_FALSE(qvtest::fileExists(dir.file(held.output)));
      EXPECT_EQ(qvtest::readFile(dir.file("program.err")), "");
    }
  }
}

}  // namespace
