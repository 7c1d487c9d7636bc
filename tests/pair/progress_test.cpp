// The progress line: under a pseudo-terminal a streamed run shows it on
// standard error and clears it at the end, also when a signal ends the run;
// without a terminal standard error stays empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "pair_support.h"

namespace {

using pairtest::runTool;

// Runs the words under a pseudo-terminal made by script(1); what the
// terminal showed.
qvtest::RunResult underTerminal(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) command += "'" + word + "' ";
  return qvtest::run({"script", "-qfec", command, "/dev/null"});
}

// Why no pseudo-terminal can be made here, or "" when one can.
std::string noPseudoTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return std::string("posix_openpt: ") + std::strerror(errno);
  std::string why;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (terminal < 0) why = std::string("no terminal end: ") + std::strerror(errno);
  if (terminal >= 0) close(terminal);
  close(master);
  return why;
}

// The line the cursor is on once a terminal has shown bytes (a line feed,
// the carriage return, the erasure to the end of the line, plain text).
std::string lastLineShown(const std::string& bytes) {
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      line.erase(column);
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  return line;
}

struct Interrupted {
  bool lineSeen = false;  // the progress line showed before the signal
  int waitStatus = 0;
  std::string shown;  // all the terminal showed
};

// Runs words with a pseudo-terminal as its controlling terminal and its
// standard streams, sends signal to its process group once the progress
// line shows, and collects what the terminal showed until the program
// ended.
Interrupted interruptOnceShown(const std::vector<std::string>& words, int signal) {
  Interrupted result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string name = ptsname(master);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int terminal = open(name.c_str(), O_RDWR);  // the controlling terminal
    if (terminal < 0) _exit(126);
    for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
    if (terminal > 2) close(terminal);
    close(master);
    for (int each : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) std::signal(each, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // What the program has shown of the line so far: the end of one drawing.
  const std::regex line("[0-9]+ s left\x1b\\[K");
  bool sent = false;
  for (;;) {
    struct pollfd end = {master, POLLIN, 0};
    // A run that never shows its line is ended after two minutes.
    if (poll(&end, 1, 120000) == 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the program and all it started have closed the terminal
    result.shown.append(buffer, static_cast<std::size_t>(n));
    if (!sent && std::regex_search(result.shown, line)) {
      result.lineSeen = true;
      sent = true;
      kill(-child, signal);
    }
  }
  close(master);
  waitpid(child, &result.waitStatus, 0);
  return result;
}

TEST(Progress, ShownOnATerminalAndClearedAtTheEnd) {
  const std::string why = noPseudoTerminal();
  if (!why.empty()) GTEST_SKIP() << "no pseudo-terminal can be made here (" << why << ")";
  qvtest::ScratchDir dir("progress");
  qvtest::RunResult made = qvtest::runPython("pair/make_slab_fields.py", {dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string file = dir.file("slabs.h5");
  const std::vector<std::string> env{"env", "QV_PROGRESS_AFTER=0", "QV_MEMORY_BUDGET=2K"};
  // Every line rewrites the one before and the last clears it.
  const std::regex shown(
      "(\r[0-9.]+ MiB of [0-9.]+ MiB, [0-9.]+ (MiB|GiB)/s, [0-9]+ s left\x1b\\[K)+\r\x1b\\[K");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"qvunpack", {qvtest::tool("qvunpack"), "-i", file, "-o", dir.file("out"), "-f", "/counts"}},
      {"qvpack", {qvtest::tool("qvpack"), "-z", "0", "-i", dir.file("out"), "-o",
                  dir.file("packed.h5")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = env;
    words.insert(words.end(), c.args.begin(), c.args.end());
    qvtest::RunResult terminal = underTerminal(words);
    EXPECT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_TRUE(std::regex_match(terminal.out, shown)) << terminal.out;
    // The same run without a terminal says nothing.
    qvtest::RunResult plain = qvtest::run(words);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, "");
  }
}

TEST(Progress, ClearedWhenASignalEndsTheRun) {
  const std::string why = noPseudoTerminal();
  if (!why.empty()) GTEST_SKIP() << "no pseudo-terminal can be made here (" << why << ")";
  qvtest::ScratchDir dir("progress-interrupt");
  // Fields far longer to move in slabs of 2 KiB than the run is let go on:
  // a gibibyte of fill values, and a sparse raw file as long.
  qvtest::RunResult made = qvtest::run(
      {qvtest::pythonPath(), "-c",
       "import h5py, sys\n"
       "with h5py.File(sys.argv[1], 'w') as f:\n"
       "    f.create_dataset('big', shape=(262144, 1024), dtype='<i4')\n",
       dir.file("big.h5")});
  ASSERT_EQ(made.status, 0) << made.err;
  qvtest::writeFile(dir.file("raw.info"), pairtest::infoText("DATASET", "/big", "4", "int",
                                                             "[262144,1024]"));
  qvtest::writeFile(dir.file("raw.data"), "");
  ASSERT_EQ(truncate(dir.file("raw.data").c_str(), 1LL << 30), 0) << std::strerror(errno);
  const std::set<std::string> inputs = qvtest::namesIn(dir.path());
  const std::vector<std::string> env{"/usr/bin/env", "QV_PROGRESS_AFTER=0", "QV_MEMORY_BUDGET=2K"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"qvunpack", {qvtest::tool("qvunpack"), "-i", dir.file("big.h5"), "-o", dir.file("out"),
                    "-f", "/big"}},
      {"qvpack", {qvtest::tool("qvpack"), "-z", "0", "-i", dir.file("raw"), "-o",
                  dir.file("packed.h5")}},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.name) + " " + strsignal(signal));
      std::vector<std::string> words = env;
      words.insert(words.end(), c.args.begin(), c.args.end());
      const Interrupted run = interruptOnceShown(words, signal);
      ASSERT_TRUE(run.lineSeen) << run.shown;
      EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == signal)
          << run.waitStatus << "\n" << run.shown;
      EXPECT_EQ(lastLineShown(run.shown), "") << run.shown;
      EXPECT_EQ(qvtest::namesIn(dir.path()), inputs);
    }
  }
}

}  // namespace
