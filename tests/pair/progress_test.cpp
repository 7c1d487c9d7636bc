// The progress line: under a pseudo-terminal a streamed run shows it on
// standard error and clears it at the end; without a terminal standard
// error stays empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

}  // namespace
