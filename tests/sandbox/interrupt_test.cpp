// SIGINT and SIGTERM sent to a reading program reach its child, blocked in
// the open of a FIFO given as the input file: both end, the program by the
// same signal, and no process is left behind. The child runs under the
// system-call filter, as its /proc status shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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

// The child of pid once it waits in a call to open (openat on this
// machine), or 0 when that is not seen within a long while.
pid_t childBlockedInOpen(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream children(procText(pid, "task/" + std::to_string(pid) + "/children"));
    pid_t child = 0;
    if (children >> child) {
      const std::string call = procText(child, "syscall");
      if (call.rfind(std::to_string(SYS_openat) + " ", 0) == 0) return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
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

}  // namespace
