/*
 * Starts child programs with fork and exec, without a shell, and hands back what became of them.
 * run sends the child's output to two files in a ScratchDir, waits, turns the wait status into a
 * single number and reads the files while the directory still exists. startProgram returns once it
 * has forked and leaves the waiting to its caller.
 */
#include "support/process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/scratch.h"

namespace qvtest {

namespace {

// Applies limits in the child; false when one cannot be had.
bool applyLimits(const ChildLimits& limits) {
  // Zero is a real limit here; only a negative value leaves it alone. Soft and hard limit are both
  // set, so an unprivileged program cannot raise it again.
  if (limits.fileSizeLimit >= 0) {
    struct rlimit size;
    size.rlim_cur = size.rlim_max = static_cast<rlim_t>(limits.fileSizeLimit);
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) return false;
  }
  // An ignored signal stays ignored across exec, so this reaches the program itself.
  if (limits.fileSizeSignalIgnored) signal(SIGXFSZ, SIG_IGN);
  // Read first to keep the hard limit; a soft limit above it is refused.
  if (limits.cpuSoftSeconds >= 0) {
    struct rlimit cpu;
    if (getrlimit(RLIMIT_CPU, &cpu) != 0) return false;
    cpu.rlim_cur = static_cast<rlim_t>(limits.cpuSoftSeconds);
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) return false;
  }
  if (limits.permissionsEnforced && geteuid() == 0) {
    // Root keeps after exec only what the bounding set allows.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    }
  }
  return true;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& cwd,
              const ChildLimits& limits) {
  RunResult result;
  ScratchDir dir("run");
  const std::string outPath = dir.file("out");
  const std::string errPath = dir.file("err");
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Opened before chdir, so that a relative TMPDIR still leads to the files the parent reads.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Leaving by _exit skips the exit handlers and stdio buffers copied from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (!applyLimits(limits)) _exit(126);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    execvp(words[0], words.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = WEXITSTATUS(status);
  }
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

int startProgram(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::string& outFile, const std::string& errFile) {
  std::fflush(nullptr);
  pid_t pid = fork();
  // The parent leaves here, also with -1 when fork failed; the rest runs in the child only.
  if (pid != 0) return pid;
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);
  struct rlimit noCore {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // Signals ignored by the parent would stay ignored after exec.
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) std::signal(signal, SIG_DFL);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  execv(words[0], words.data());
  _exit(127);
}

// Each program sits in a directory of its own name: qvshow becomes qvshow/qvshow below the binary
// directory.
std::string tool(const std::string& name) {
  return std::string(QV_TOOLS_BINARY_DIR) + "/" + name + "/" + name;
}

RunResult runPython(const std::string& script, const std::vector<std::string>& args,
                    const std::string& cwd) {
  std::vector<std::string> argv{QV_PYTHON, std::string(QV_TESTS_SOURCE_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, cwd);
}

}  // namespace qvtest
