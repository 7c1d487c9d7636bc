// The parent's side of a child run: the fork, the wait, the signals it
// passes on, and its one line when the child was ended by a fault.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/access.h"
#include "atomic_output/handed_outputs.h"
#include "progress/progress.h"
#include "sandbox/child_streams.h"
#include "sandbox/sandbox.h"
#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

// The signals a user or a shell sends to end a program; the parent passes
// them on to the child, which removes its temporaries as it ends.
const int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kForwardedCount = sizeof kForwarded / sizeof kForwarded[0];

// How long the child has to end after a signal was passed on; then it is
// killed.
constexpr unsigned kCleanupSeconds = 10;

volatile sig_atomic_t childPid = 0;
volatile sig_atomic_t receivedSignal = 0;
volatile sig_atomic_t timeRanOut = 0;

extern "C" void forwardSignal(int signal) {
  receivedSignal = signal;
  if (childPid > 0) kill(static_cast<pid_t>(childPid), signal);
  alarm(kCleanupSeconds);
}

// The alarm: the ten seconds after a signal passed on, or else the child's
// time limit.
extern "C" void killChild(int /*signal*/) {
  if (receivedSignal == 0) timeRanOut = 1;
  if (childPid > 0) kill(static_cast<pid_t>(childPid), SIGKILL);
}

// The program's dispositions of the forwarded signals and of SIGCHLD, and
// its signal mask, while a child runs; the child and the parent afterwards
// get the program's own back.
class Forwarding {
 public:
  Forwarding() {
    sigemptyset(&blocked_);
    for (int signal : kForwarded) sigaddset(&blocked_, signal);
    sigprocmask(SIG_BLOCK, &blocked_, &programMask_);
    struct sigaction forward {};
    forward.sa_handler = forwardSignal;
    sigfillset(&forward.sa_mask);
    for (int i = 0; i < kForwardedCount; ++i) {
      sigaction(kForwarded[i], nullptr, &program_[i]);
      // A signal the program was started to ignore stays ignored.
      if (program_[i].sa_handler != SIG_IGN) sigaction(kForwarded[i], &forward, nullptr);
    }
    // Children ignored at SIGCHLD would be reaped unseen.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &byDefault, &programChild_);
    struct sigaction timeUp {};
    timeUp.sa_handler = killChild;
    sigfillset(&timeUp.sa_mask);
    sigaction(SIGALRM, &timeUp, &programAlarm_);
  }
  Forwarding(const Forwarding&) = delete;
  Forwarding& operator=(const Forwarding&) = delete;
  ~Forwarding() { restore(); }

  // In the parent: signals reach the child from now on, and it is killed
  // after timeLimit seconds (none: never).
  void start(pid_t child, const std::optional<std::uint64_t>& timeLimit) {
    childPid = child;
    if (timeLimit) {
      struct itimerval timer {};
      timer.it_value.tv_sec = static_cast<time_t>(*timeLimit);
      setitimer(ITIMER_REAL, &timer, nullptr);
    }
    sigprocmask(SIG_SETMASK, &programMask_, nullptr);
  }
  // In the child, and in the parent once the child has ended; once only,
  // so that what the program did with its signals since (ignoring them
  // once its outputs are in place) stays so.
  void restore() {
    if (restored_) return;
    restored_ = true;
    sigprocmask(SIG_BLOCK, &blocked_, nullptr);
    childPid = 0;
    alarm(0);
    for (int i = 0; i < kForwardedCount; ++i) sigaction(kForwarded[i], &program_[i], nullptr);
    sigaction(SIGCHLD, &programChild_, nullptr);
    sigaction(SIGALRM, &programAlarm_, nullptr);
    sigprocmask(SIG_SETMASK, &programMask_, nullptr);
  }

 private:
  bool restored_ = false;
  sigset_t blocked_;
  sigset_t programMask_;
  struct sigaction program_[kForwardedCount];
  struct sigaction programChild_;
  struct sigaction programAlarm_;
};

// Waits for the child to end and returns its wait status, or -1 when it
// cannot be had. The child is
// reaped only with the forwarding stopped, so that no signal is sent to its
// number once another process may have it.
int waitForChild(pid_t child, Forwarding* forwarding) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  forwarding->restore();
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return reaped == child ? status : -1;
}

// Signals that come from outside (a user, a shell, a closed pipe, the
// caller's file-size limit, the system short of memory) rather than from a
// fault of the reading itself. A SIGKILL the parent did not pass on is
// named in a line before the parent ends by it.
bool endsFromOutside(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT ||
         signal == SIGPIPE || signal == SIGXFSZ || signal == SIGKILL;
}

// Ends the parent by signal, as the child was ended.
int endBy(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  return 128 + signal;
}

int reportMemory(const ChildRun& run, std::uint64_t mebibytes) {
  std::fprintf(stderr,
               "%s: reading '%s' needs more memory than the limit of %llu MiB; "
               "QV_MEMORY_LIMIT=MiB sets another (0: none)\n",
               run.program.c_str(), run.inputFile.c_str(),
               static_cast<unsigned long long>(mebibytes));
  return 1;
}

int reportKilled(const ChildRun& run) {
  std::fprintf(stderr,
               "%s: reading '%s' was killed from outside the program (%s); the system may have "
               "run short of memory\n",
               run.program.c_str(), run.inputFile.c_str(), strsignal(SIGKILL));
  return endBy(SIGKILL);
}

// The threads the child may run: the worker pool's (OMP_NUM_THREADS, or a
// thread for each processor), four times over for OpenMP's and the
// runtime's own, and a few more.
unsigned threadBound() {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  unsigned workers = processors > 0 ? static_cast<unsigned>(processors) : 1;
  if (const char* text = std::getenv("OMP_NUM_THREADS")) {
    unsigned long asked = std::strtoul(text, nullptr, 10);
    if (asked > workers && asked < 4096) workers = static_cast<unsigned>(asked);
  }
  return 4 * workers + 16;
}

// The number of threads the process runs, from its /proc status (0 when it
// cannot be read).
unsigned threadsOf(pid_t process) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/status", static_cast<int>(process));
  std::FILE* status = std::fopen(name, "r");
  if (status == nullptr) return 0;
  unsigned threads = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "Threads: %u", &threads) == 1) break;
  }
  std::fclose(status);
  return threads;
}

int reportThreads(const ChildRun& run, unsigned bound) {
  std::fprintf(stderr,
               "%s: reading '%s' started more than %u threads; the file is damaged or was made to "
               "harm\n",
               run.program.c_str(), run.inputFile.c_str(), bound);
  return 1;
}

int reportTimeUp(const ChildRun& run, std::uint64_t seconds) {
  std::fprintf(stderr,
               "%s: reading '%s' ran out of time after %llu s (time limit exceeded); the file is "
               "damaged or was made to harm, or needs a higher QV_TIME_LIMIT (seconds)\n",
               run.program.c_str(), run.inputFile.c_str(), static_cast<unsigned long long>(seconds));
  return 1;
}

int reportFault(const ChildRun& run, int signal, const std::optional<struct rlimit>& cpuLimit) {
  if (signal == SIGXCPU && cpuLimit) {
    std::fprintf(stderr,
                 "%s: reading '%s' ran out of CPU time after %llu s (%s); the file is damaged or "
                 "was made to harm, or needs a higher QV_CPU_LIMIT (seconds)\n",
                 run.program.c_str(), run.inputFile.c_str(),
                 static_cast<unsigned long long>(cpuLimit->rlim_cur), strsignal(signal));
  } else {
    std::fprintf(stderr,
                 "%s: reading '%s' stopped inside the HDF5 library (%s); the file is damaged or "
                 "was made to harm\n",
                 run.program.c_str(), run.inputFile.c_str(), strsignal(signal));
  }
  return 1;
}

// Standard input from /dev/null: nothing typed reaches the child.
void readNothing() {
  int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing < 0) {
    close(STDIN_FILENO);
    return;
  }
  if (nothing != STDIN_FILENO) {
    dup2(nothing, STDIN_FILENO);
    close(nothing);
  }
}

// The child's way into its work: the sandbox, then the library.
int workRestricted(const ChildRun& run, const std::optional<struct rlimit>& cpuLimit,
                   std::uint64_t memoryMiB, const std::vector<std::string>& sources,
                   SourcesMetMark* mark, const std::function<int()>& work) {
  std::string why;
  auto without = [&](const char* part) {
    if (run.debug) std::fprintf(stderr, "%s: reading without %s (%s)\n", run.program.c_str(), part, why.c_str());
  };
  if (cpuLimit && !limitCpuTime(*cpuLimit, &why)) without("a CPU-time limit");
  if (memoryMiB != 0 && !limitMemory(memoryMiB, &why)) without("a memory limit");
  if (!forbidNewPrivileges(&why)) without("no-new-privileges");
  if (!restrictFileWrites(&why)) without("Landlock");
  if (!restrictFileReads(run.inputFile, &why)) without("Landlock on reading");
  if (syscallFilterBuiltIn() && !installSyscallFilter(&why)) without("the system-call filter");
  initialiseLibrary();
  if (!restrictReadsToSources(run.inputFile, sources, &why)) without("Landlock on reading by name");
  setDebugLevel(run.debug ? 2 : 0);
  if (mark != nullptr) mark->watchInChild();
  return work();
}

// Runs work in a child kept to sources (and the input file) and returns
// the program's status; with a mark, a child that set it has left nothing
// behind, and the status is then to be ignored.
int runChild(const ChildRun& run, const ScoutLimits& limits,
             const std::vector<std::string>& sources, SourcesMetMark* mark,
             const std::function<int()>& work) {
  const std::optional<struct rlimit>& cpuLimit = limits.cpu;
  const std::uint64_t memoryMiB = limits.memoryMiB;
  const std::optional<std::uint64_t>& timeLimit = limits.seconds;
  const pid_t parent = getpid();
  qvtools::prepareForChild(run.outputs);
  std::fflush(nullptr);
  const bool terminal = isatty(STDERR_FILENO) == 1;
  ChildStreams streams;
  bool streamsOpen = streams.open();
  Forwarding forwarding;
  pid_t child = streamsOpen ? fork() : -1;
  if (child < 0) {
    int error = errno;
    forwarding.restore();
    qvtools::discardForChild();
    std::fprintf(stderr, "%s: cannot start the process to read '%s' (%s)\n", run.program.c_str(),
                 run.inputFile.c_str(), std::strerror(error));
    return 1;
  }
  if (child == 0) {
    forwarding.restore();
    qvtools::writeAsChild();
    // A parent killed outright takes its child along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) raise(SIGKILL);
    // A session of its own: the child has no controlling terminal, so that
    // nothing it does reaches the user's; the parent keeps the terminal,
    // and what is typed there stays the parent's.
    setsid();
    readNothing();
    streams.useInChild();
    qvtools::takeTerminalFrom(terminal);
    return workRestricted(run, cpuLimit, memoryMiB, sources, mark, work);
  }
  for (int fd : run.childOnlyDescriptors) close(fd);
  timeRanOut = 0;
  forwarding.start(child, timeLimit);
  // The parent counts the child's threads while it runs: the system's
  // limit on them does not hold for root.
  const unsigned bound = threadBound();
  bool tooManyThreads = false;
  streams.relay([&] {
    if (!tooManyThreads && threadsOf(child) > bound) {
      tooManyThreads = true;
      kill(child, SIGKILL);
    }
  });
  int status = waitForChild(child, &forwarding);
  // A child that finished its work before a signal could stop it ends the
  // program with success once its outputs are in place: never a changed
  // output under a failed status.
  const bool exited = status != -1 && WIFEXITED(status);
  const bool keptAtOne = exited && WEXITSTATUS(status) == 1 && run.keepsOutputsAtStatusOne &&
                         receivedSignal == 0 && qvtools::commitAskedByChild();
  if (exited && (WEXITSTATUS(status) == 0 || keptAtOne)) {
    if (streams.outputError() != 0) {
      qvtools::discardForChild();
      errno = streams.outputError();
      if (run.standardOutputLost) return run.standardOutputLost();
      std::fprintf(stderr, "%s: cannot write standard output (%s)\n", run.program.c_str(),
                   std::strerror(errno));
      return 1;
    }
    if (qvtools::commitForChild()) return WEXITSTATUS(status);
    return run.outputsNotPlaced ? run.outputsNotPlaced() : 1;
  }
  qvtools::discardForChild();
  if (receivedSignal != 0) return endBy(receivedSignal);
  if (exited && mark != nullptr && mark->met()) return 1;
  if (status == -1) {
    std::fprintf(stderr, "%s: lost the process reading '%s' (%s)\n", run.program.c_str(),
                 run.inputFile.c_str(), std::strerror(errno));
    return 1;
  }
  // However the child then failed, it failed for want of memory.
  if (memoryMiB != 0 && allocationRefused()) return reportMemory(run, memoryMiB);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  int signal = WTERMSIG(status);
  if (signal == SIGKILL && timeRanOut != 0 && timeLimit) return reportTimeUp(run, *timeLimit);
  if (signal == SIGKILL && tooManyThreads) return reportThreads(run, bound);
  if (signal == SIGKILL) return reportKilled(run);
  if (endsFromOutside(signal)) return endBy(signal);
  return reportFault(run, signal, cpuLimit);
}

}  // namespace

int runInChild(const ChildRun& run, const std::function<int()>& work) {
  if (!settingsHonoured(run.program)) return 1;
  std::optional<struct rlimit> cpuLimit;
  if (std::optional<std::uint64_t> seconds = cpuSecondsFor(run.inputFile)) {
    cpuLimit = loweredCpuLimit(*seconds);
  }
  // The memory limit in MiB, 0 for none.
  std::uint64_t memoryMiB = memoryLimitMiB().value_or(0);
  if (memoryMiB != 0 && !watchAllocations()) memoryMiB = 0;
  const ScoutLimits limits{cpuLimit, memoryMiB, wallSecondsFor(cpuLimit)};
  // Work that reads values first runs kept to the input file alone where
  // it may; most files have no dataset drawing on others, and are read
  // without a scout.
  if (run.readsValues && run.scoutsWhenSourcesMet && !run.debug && scoutWanted()) {
    SourcesMetMark mark;
    if (mark.usable()) {
      const int status = runChild(run, limits, {}, &mark, work);
      if (!mark.met()) return status;
    }
  }
  // Found before any output is made, so that no scout holds one.
  std::vector<std::string> sources;
  if (run.readsValues) sources = scoutSources(run.inputFile, limits);
  return runChild(run, limits, sources, nullptr, work);
}

}  // namespace qvsandbox
