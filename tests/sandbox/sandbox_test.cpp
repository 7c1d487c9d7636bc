// The child's sandbox tested directly through a probe: what the filter and
// Landlock refuse (a refused call ends the child, and the parent says so in
// one line), what stays allowed (threads, reading, writing the outputs the
// parent opened), and how the parent ends when the child ends.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "sandbox/sandbox_parts.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// The line the parent prints when the child was ended by signal.
std::string faultLine(const std::string& signal) {
  return "sandbox_probe: reading 'input' stopped inside the HDF5 library (" + signal +
         "); the file is damaged or was made to harm\n";
}

bool landlockPresent() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

// What a case needs to run: the filter, Landlock, or a build without
// AddressSanitizer (which answers SIGSEGV with a report of its own).
enum class Needs { kNothing, kFilter, kLandlock, kFilterOrLandlock, kNoSanitizer };

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(Sandbox, RefusesAndAllowsAsItShould) {
  qvtest::ScratchDir dir("sandbox");
  qvtest::writeFile(dir.file("input"), "bytes\n");
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0700);
  qvtest::writeFile(out + "/old", "old\n");
  qvtest::writeFile(out + "/kept", "kept\n");
  symlink("/dev/null", (out + "/null").c_str());
  symlink(dir.file("input").c_str(), (out + "/outside").c_str());

  struct Case {
    const char* name;
    Needs needs;
    std::vector<std::string> words;  // after the probe: action, input, directory...
    int status;
    std::string out;
    std::string err;
  };
  // The filter refuses an open for writing by name; Landlock alone refuses
  // the access.
  const bool filter = QV_SYSCALL_FILTER_BUILT;
  const bool landlock = landlockPresent();
  const std::string refused =
      filter ? "refused: Operation not permitted\n" : "refused: Permission denied\n";
  chmod((out + "/kept").c_str(), 0640);
  const Case cases[] = {
      {"reading works", Needs::kNothing, {"read", "input"}, 0, "bytes\n", ""},
      {"threads run", Needs::kNothing, {"threads", "input"}, 0, "500500 42\n", ""},
      {"the child's status is the program's", Needs::kNothing, {"status", "input", "-", "3"}, 3, "", ""},
      {"a crash is reported", Needs::kNoSanitizer, {"raise", "input", "-", "11"}, 1, "",
       faultLine("Segmentation fault")},
      {"an abort is reported", Needs::kNothing, {"raise", "input", "-", "6"}, 1, "",
       faultLine("Aborted")},
      {"no new program", Needs::kFilter, {"exec", "input"}, 1, "", faultLine("Bad system call")},
      {"no socket", Needs::kFilter, {"socket", "input"}, 1, "", faultLine("Bad system call")},
      {"no other process", Needs::kFilter, {"fork", "input"}, 1, "", faultLine("Bad system call")},
      {"no tracing", Needs::kFilter, {"ptrace", "input"}, 1, "", faultLine("Bad system call")},
      {"no reading of another process's memory", Needs::kFilter, {"process_vm_readv", "input"}, 1,
       "", faultLine("Bad system call")},
      {"the filter shows in the status", Needs::kFilter, {"seccomp", "input"}, 0, "Seccomp:\t2\n", ""},
      // The child writes only what the parent opened for it.
      {"no write by name", Needs::kFilterOrLandlock, {"write", "input", "-", out + "/new"}, 1,
       refused, ""},
      {"no write beside its output", Needs::kFilterOrLandlock,
       {"write", "input", out + "/given", out + "/new"}, 1, refused, ""},
      {"no write to a file that exists", Needs::kFilterOrLandlock, {"write", "input", "-", out + "/kept"},
       1, refused, ""},
      {"no write through a link to /dev/null", Needs::kFilterOrLandlock,
       {"write", "input", "-", out + "/null"}, 1, refused, ""},
      {"no truncation by name", Needs::kFilterOrLandlock, {"truncate", "input", "-", dir.file("input")},
       1, refused, ""},
      {"no rename", Needs::kFilterOrLandlock, {"rename", "input", "-", out + "/old", out + "/renamed"}, 1,
       refused, ""},
      {"a new output", Needs::kNothing, {"output", "input", out + "/new", "new\n"}, 0, "done\n", ""},
      {"an output that replaces a file", Needs::kNothing, {"output", "input", out + "/kept", "more\n"},
       0, "done\n", ""},
      {"an output linked to /dev/null", Needs::kNothing, {"output", "input", out + "/null", "x\n"}, 0,
       "done\n", ""},
      {"an output the parent cannot make", Needs::kNothing,
       {"output", "input", dir.file("missing/new"), "x\n"}, 1,
       "refused: No such file or directory\n", ""},
      {"an output never finished", Needs::kNothing, {"status", "input", out + "/unfinished", "0"}, 0, "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.needs == Needs::kFilter && !filter) || (c.needs == Needs::kLandlock && !landlock) ||
        (c.needs == Needs::kFilterOrLandlock && !filter && !landlock) ||
        (c.needs == Needs::kNoSanitizer && kSanitized)) {
      continue;
    }
    std::vector<std::string> argv{QV_SANDBOX_PROBE};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    qvtest::RunResult r = qvtest::run(argv, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(qvtest::readFile(dir.file("input")), "bytes\n");
  EXPECT_EQ(qvtest::readFile(out + "/old"), "old\n");
  // The outputs, put in place by the parent; a file replaced keeps its mode.
  EXPECT_EQ(qvtest::readFile(out + "/new"), "new\n");
  EXPECT_EQ(qvtest::readFile(out + "/kept"), "more\n");
  struct stat kept {};
  ASSERT_EQ(stat((out + "/kept").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0640u);
  EXPECT_EQ(qvtest::namesIn(out),
            (std::set<std::string>{"old", "kept", "null", "outside", "new"}));
}

// What a scout names as a source is taken only where the foreign-data check
// could have accepted it, whatever the scout was made to say.
TEST(Sandbox, OnlyNamesTheForeignDataCheckAllowsAreTakenAsSources) {
  qvtest::ScratchDir home("scout-home");
  qvtest::ScratchDir outside("scout-outside");
  mkdir(home.file("Downloads").c_str(), 0700);
  mkdir(home.file("Downloads/sub").c_str(), 0700);
  mkdir(home.file(".ssh").c_str(), 0700);
  const std::string input = home.file("Downloads/input.h5");
  qvtest::writeFile(input, "input\n");
  qvtest::writeFile(home.file("Downloads/values.bin"), "values\n");
  qvtest::writeFile(home.file("Downloads/sub/deeper.bin"), "values\n");
  qvtest::writeFile(home.file(".ssh/id_rsa"), "PRIVATE KEY\n");
  qvtest::writeFile(outside.file("target.bin"), "values\n");
  ASSERT_EQ(symlink(home.file(".ssh/id_rsa").c_str(), home.file("Downloads/key").c_str()), 0);
  // The input named through a link elsewhere: its file's directory counts.
  ASSERT_EQ(symlink(input.c_str(), outside.file("linked.h5").c_str()), 0);
  // Names as the scout gives them, by real paths.
  char* real = realpath(home.path().c_str(), nullptr);
  char* realOutside = realpath(outside.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  ASSERT_NE(realOutside, nullptr);
  const std::string base = real;
  const std::string other = realOutside;
  free(real);
  free(realOutside);
  struct Case {
    std::string input;
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {input, base + "/Downloads/values.bin", true},
      {input, base + "/Downloads/sub/deeper.bin", true},
      {input, base + "/.ssh/id_rsa", false},
      {input, base + "/Downloads/key", false},  // a link, not a real path
      {input, base + "/Downloads/sub/../../.ssh/id_rsa", false},
      {input, base + "/Downloads/sub", false},  // a directory
      {input, "Downloads/values.bin", false},      // not absolute
      {input, base + "/Downloads/missing.bin", false},
      {input, other + "/target.bin", false},
      {input, "/proc/self/environ", false},
      {input, "/etc/passwd", false},
      {input, "", false},
      {outside.file("linked.h5"), other + "/target.bin", true},
      {outside.file("linked.h5"), base + "/Downloads/values.bin", true},
      {outside.file("linked.h5"), base + "/.ssh/id_rsa", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.name);
    EXPECT_EQ(qvsandbox::mayBeSourceOf(c.input, c.name), c.taken);
  }
}

// A child ended by a closed pipe, the file-size limit, or killed, ends the
// parent alike, as a shell expects of the program; a child out of CPU time
// is reported.
TEST(Sandbox, EndsAsTheChildEnded) {
  qvtest::ScratchDir dir("sandbox");
  qvtest::writeFile(dir.file("input"), "");
  for (int signal : {SIGPIPE, SIGKILL, SIGQUIT, SIGXFSZ}) {
    SCOPED_TRACE(signal);
    qvtest::RunResult r =
        qvtest::run({QV_SANDBOX_PROBE, "raise", "input", "-", std::to_string(signal)}, dir.path());
    EXPECT_TRUE(r.signaled);
    EXPECT_EQ(r.status, 128 + signal);
    // A SIGKILL the program did not pass on (the system short of memory,
    // say) is named; the others are the caller's own doing.
    EXPECT_EQ(r.err, signal != SIGKILL ? ""
                                       : "sandbox_probe: reading 'input' was killed from outside "
                                         "the program (Killed); the system may have run short of "
                                         "memory\n");
  }
  // The limit set, or one the program inherited that is lower than its own
  // (a minute for this empty file): a spinning child stops after a second.
  struct Limit {
    const char* name;
    std::vector<std::string> argv;
    qvtest::ChildLimits limits;
  };
  qvtest::ChildLimits inherited;
  inherited.cpuSoftSeconds = 1;
  const Limit limits[] = {
      // No clock limit: on a busy machine ten seconds may pass before the
      // child has had one of CPU time.
      {"QV_CPU_LIMIT=1", {"env", "QV_CPU_LIMIT=1", "QV_TIME_LIMIT=0", QV_SANDBOX_PROBE, "spin",
                          "input"}, {}},
      {"an inherited soft limit of 1 s", {"env", "-u", "QV_CPU_LIMIT", "QV_TIME_LIMIT=0",
                                          QV_SANDBOX_PROBE, "spin", "input"}, inherited},
  };
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.name);
    const auto started = std::chrono::steady_clock::now();
    qvtest::RunResult r = qvtest::run(limit.argv, dir.path(), limit.limits);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    EXPECT_LT(seconds.count(), 120);  // ended by the limit, not by the run's own end
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sandbox_probe: reading 'input' ran out of CPU time after 1 s (CPU time limit "
              "exceeded); the file is damaged or was made to harm, or needs a higher "
              "QV_CPU_LIMIT (seconds)\n");
  }
}

// A child that sleeps uses no CPU time: the clock's limit ends it, with a
// line like the CPU limit's.
TEST(Sandbox, ASleepingChildEndsAtTheTimeLimit) {
  qvtest::ScratchDir dir("sandbox");
  qvtest::writeFile(dir.file("input"), "");
  qvtest::RunResult r =
      qvtest::run({"env", "QV_TIME_LIMIT=1", QV_SANDBOX_PROBE, "sleep", "input"}, dir.path());
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sandbox_probe: reading 'input' ran out of time after 1 s (time limit exceeded); the "
            "file is damaged or was made to harm, or needs a higher QV_TIME_LIMIT (seconds)\n");
}

// What the child writes reaches the caller through the parent: the
// programs' own text as it is, every other control character, C1 and
// bidirectional controls and bytes that are not UTF-8 escaped, whichever
// bytes a read happens to split.
TEST(Sandbox, ChildOutputReachesTheCallerEscaped) {
  qvtest::ScratchDir dir("sandbox");
  qvtest::writeFile(dir.file("input"), "");
  struct Case {
    const char* label;
    std::string written;
    std::string passed;
  };
  const Case cases[] = {
      {"the programs' own text", "/a\\nb\tx  is a dataset\n\t12 \xc3\xa9\xe2\x82\xac\n",
       "/a\\nb\tx  is a dataset\n\t12 \xc3\xa9\xe2\x82\xac\n"},
      {"the progress line", "\r1.0 MiB of 2.0 MiB\033[K\r\033[K", "\r1.0 MiB of 2.0 MiB\033[K\r\033[K"},
      {"C0 controls and DEL", "[sudo]\033]0;x\a\033[2J\b\x7f\n", "[sudo]\\x1b]0;x\\x07\\x1b[2J\\x08\\x7f\n"},
      {"a lone escape at the end", "x\033", "x\\x1b"},
      {"C1 and bidirectional controls, separators", "\xc2\x9b" "2J\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa8",
       "\\u009b2J\\u202e\\u2066\\u2028"},
      {"bytes that are not UTF-8", "\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},
      {"controls inside and after long plain runs",
       "abcdefghijklmno\x01" "abcdefgh\x7f" "abcdefg\xc2\x9b" "12345678\n" "abcdefghijklmnopq\033[K",
       "abcdefghijklmno\\x01abcdefgh\\x7fabcdefg\\u009b12345678\nabcdefghijklmnopq\033[K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qvtest::RunResult r =
        qvtest::run({QV_SANDBOX_PROBE, "print", "input", "-", c.written, c.written}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.passed);
    EXPECT_EQ(r.err, c.passed);
  }
}

// A child that starts far more threads than the worker pool needs is
// killed and reported, also where the system's limit does not hold (root);
// a child within the bound is not.
TEST(Sandbox, AChildWithTooManyThreadsIsKilled) {
  qvtest::ScratchDir dir("sandbox");
  qvtest::writeFile(dir.file("input"), "");
  qvtest::RunResult many = qvtest::run(
      {"env", "OMP_NUM_THREADS=2", "QV_MEMORY_LIMIT=0", QV_SANDBOX_PROBE, "crowd", "input", "-", "400"},
      dir.path());
  EXPECT_FALSE(many.signaled);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.out, "");
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long bound = 4 * (processors > 2 ? processors : 2) + 16;
  EXPECT_EQ(many.err, "sandbox_probe: reading 'input' started more than " + std::to_string(bound) +
                          " threads; the file is damaged or was made to harm\n");
  qvtest::RunResult few =
      qvtest::run({"env", "OMP_NUM_THREADS=2", QV_SANDBOX_PROBE, "crowd", "input", "-", "4"},
                  dir.path());
  EXPECT_EQ(few.status, 0);
  EXPECT_EQ(few.out, "done\n");
}

// Settings that cannot be honoured end the run before the child starts,
// with one line naming the setting and its range; the others are taken.
TEST(Sandbox, SettingsOutsideTheirRangeAreRefused) {
  qvtest::ScratchDir dir("sandbox");
  qvtest::writeFile(dir.file("input"), "bytes\n");
  const std::string memory =
      "sandbox_probe: QV_MEMORY_LIMIT takes a whole number of MiB from 16 to 17592186044415, or 0 "
      "for no limit\n";
  const std::string budget =
      "sandbox_probe: QV_MEMORY_BUDGET takes bytes, or a number followed by K, M or G, from 1K to "
      "1024G\n";
  const std::string cpu =
      "sandbox_probe: QV_CPU_LIMIT takes a whole number of seconds from 1 to 1000000000, or 0 for "
      "no limit\n";
  const std::string time =
      "sandbox_probe: QV_TIME_LIMIT takes a whole number of seconds from 1 to 1000000000, or 0 for "
      "no limit\n";
  struct Case {
    const char* setting;
    std::string err;  // "" when the setting is taken
  };
  const Case cases[] = {
      {"QV_MEMORY_LIMIT=17592186044416", memory},
      {"QV_MEMORY_LIMIT=18446744073709551616", memory},
      {"QV_MEMORY_LIMIT=15", memory},
      {"QV_MEMORY_LIMIT=-1", memory},
      {"QV_MEMORY_LIMIT=256M", memory},
      {"QV_MEMORY_LIMIT=0", ""},
      {"QV_MEMORY_LIMIT=", ""},
      {"QV_MEMORY_LIMIT=17592186044415", ""},
      {"QV_MEMORY_BUDGET=1", budget},
      {"QV_MEMORY_BUDGET=1023", budget},
      {"QV_MEMORY_BUDGET=0", budget},
      {"QV_MEMORY_BUDGET=1025G", budget},
      {"QV_MEMORY_BUDGET=99999999999999999999", budget},
      {"QV_MEMORY_BUDGET=12Q", budget},
      {"QV_MEMORY_BUDGET=64K", ""},
      {"QV_MEMORY_BUDGET=1024", ""},
      {"QV_MEMORY_BUDGET=1K", ""},
      {"QV_MEMORY_BUDGET=1024G", ""},
      {"QV_CPU_LIMIT=1000000001", cpu},
      {"QV_CPU_LIMIT=ten", cpu},
      {"QV_CPU_LIMIT=0", ""},
      {"QV_TIME_LIMIT=1000000001", time},
      {"QV_TIME_LIMIT=1.5", time},
      {"QV_TIME_LIMIT=1000000000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    qvtest::RunResult r = qvtest::run({"env", c.setting, QV_SANDBOX_PROBE, "read", "input"}, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.out, c.err.empty() ? "bytes\n" : "");
    EXPECT_EQ(r.err, c.err);
  }
  // Every setting wrong: a line for each.
  qvtest::RunResult all = qvtest::run({"env", "QV_MEMORY_LIMIT=1", "QV_MEMORY_BUDGET=1",
                                       "QV_CPU_LIMIT=x", "QV_TIME_LIMIT=x", QV_SANDBOX_PROBE,
                                       "read", "input"},
                                      dir.path());
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err, memory + cpu + time + budget);
  // The writing programs take the same settings and refuse the same
  // values before they read or write anything.
  struct Writer {
    std::string program;
    std::vector<std::string> words;
  };
  const Writer writers[] = {
      {qvtest::tool("qvpack"), {"-i", "field", "-o", "packed.h5"}},
      {qvtest::tool("qvsample"), {"write"}},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.program);
    std::vector<std::string> argv{"env", "QV_MEMORY_BUDGET=1", "QV_TIME_LIMIT=x", writer.program};
    argv.insert(argv.end(), writer.words.begin(), writer.words.end());
    qvtest::RunResult r = qvtest::run(argv, dir.path());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = writer.program + ": ";
    EXPECT_EQ(r.err, prefix + time.substr(time.find(':') + 2) + prefix +
                         budget.substr(budget.find(':') + 2));
    EXPECT_EQ(qvtest::namesIn(dir.path()), (std::set<std::string>{"input"}));
  }
}

}  // namespace
