// The child's sandbox tested directly through a probe: what the filter and
// Landlock refuse (a refused call ends the child, and the parent says so in
// one line), what stays allowed (threads, reading, writing in the one
// directory), and how the parent ends when the child ends.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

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
enum class Needs { kNothing, kFilter, kLandlock, kNoSanitizer };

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
  const std::string refused = "refused: Permission denied\n";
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
      {"no write without a directory", Needs::kLandlock, {"write", "input", "-", out + "/new"}, 1,
       refused, ""},
      {"no write outside the directory", Needs::kLandlock,
       {"write", "input", out, dir.file("new")}, 1, refused, ""},
      {"no write through a link out of it", Needs::kLandlock, {"write", "input", out, out + "/outside"},
       1, refused, ""},
      {"no truncation outside it", Needs::kLandlock, {"truncate", "input", out, dir.file("input")}, 1,
       refused, ""},
      {"a new file in the directory", Needs::kNothing, {"write", "input", out, out + "/new"}, 0,
       "done\n", ""},
      {"an existing file in it", Needs::kNothing, {"write", "input", out, out + "/kept"}, 0, "done\n",
       ""},
      {"a rename within it", Needs::kNothing, {"rename", "input", out, out + "/old", out + "/renamed"},
       0, "done\n", ""},
      {"a link to /dev/null in it", Needs::kNothing, {"write", "input", out, out + "/null"}, 0,
       "done\n", ""},
  };
  const bool filter = QV_SYSCALL_FILTER_BUILT;
  const bool landlock = landlockPresent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.needs == Needs::kFilter && !filter) || (c.needs == Needs::kLandlock && !landlock) ||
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
  EXPECT_FALSE(qvtest::fileExists(dir.file("new")));
  EXPECT_EQ(qvtest::readFile(out + "/renamed"), "old\n");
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
      {"QV_CPU_LIMIT=1", {"env", "QV_CPU_LIMIT=1", QV_SANDBOX_PROBE, "spin", "input"}, {}},
      {"an inherited soft limit of 1 s", {"env", "-u", "QV_CPU_LIMIT", QV_SANDBOX_PROBE, "spin",
                                          "input"}, inherited},
  };
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.name);
    const auto started = std::chrono::steady_clock::now();
    qvtest::RunResult r = qvtest::run(limit.argv, dir.path(), limit.limits);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    EXPECT_LT(seconds.count(), 20);
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "sandbox_probe: reading 'input' ran out of CPU time after 1 s (CPU time limit "
              "exceeded); the file is damaged or was made to harm, or needs a higher "
              "QV_CPU_LIMIT (seconds)\n");
  }
}

}  // namespace
