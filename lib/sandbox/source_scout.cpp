// The scout: a process of its own, sandboxed as the reading child is but
// holding no output, that walks the input file for the external and
// virtual sources the foreign-data check accepts and hands their names
// back through a pipe. It may read beneath the input's directories (where
// such sources lie, and where the walk opens them to follow their own
// sources), the system's places, and nothing else. The parent takes a name
// only where the foreign-data check itself would: a regular file, by its
// real path, in the input's directory or below it, not in /proc. So a
// scout made to lie can name no file for the reading child to read that a
// crafted file could not have named as a source as well; and the child
// that holds the outputs reads no file beside those.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "access/access.h"
#include "access/file_paths.h"
#include "read/foreign_sources.h"
#include "sandbox/landlock_support.h"
#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

// The most bytes of names a scout may hand back.
constexpr std::size_t kMostNameBytes = 16u << 20;

// The directories the foreign-data check lets sources lie beneath: the one
// the input was named in and the one of the file it leads to, as real
// paths.
std::vector<std::string> sourceRoots(const std::string& inputFile) {
  std::vector<std::string> roots;
  std::string absolute = qv::absoluteName(inputFile);
  if (absolute.empty()) return roots;
  qv::RealPath named = qv::realPath(qv::directoryOf(absolute));
  if (named.kind == qv::RealPath::Found) roots.push_back(named.path);
  qv::RealPath real = qv::realPath(inputFile);
  if (real.kind == qv::RealPath::Found) roots.push_back(qv::directoryOf(real.path));
  return roots;
}

bool acceptable(const std::string& name, const std::vector<std::string>& roots) {
  if (name.empty() || name[0] != '/') return false;
  qv::RealPath real = qv::realPath(name);
  if (real.kind != qv::RealPath::Found || real.path != name) return false;
  if (qv::liesWithin(name, "/proc") || !qv::isRegularFile(name)) return false;
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return qv::liesWithin(name, root); });
}

// The signals a user or a shell sends to end a program, held while a scout
// runs and watched through a descriptor: one that comes ends the scout,
// which is reaped, and then the program, once they are no longer held.
class EndingSignalsWatched {
 public:
  EndingSignalsWatched() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &saved_);
    descriptor_ = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~EndingSignalsWatched() {
    if (descriptor_ >= 0) close(descriptor_);
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  EndingSignalsWatched(const EndingSignalsWatched&) = delete;
  EndingSignalsWatched& operator=(const EndingSignalsWatched&) = delete;
  // In the scout: the program's mask back, and no descriptor.
  void release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  int descriptor() const { return descriptor_; }

 private:
  sigset_t saved_;
  int descriptor_ = -1;
};

// In the scout: the sandbox, the walk, and the names on out, each ended by
// a zero byte. Never returns.
[[noreturn]] void scout(const std::string& inputFile, const ScoutLimits& limits, int out,
                        pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  setsid();
  int nothing = open("/dev/null", O_RDWR);
  for (int stream = 0; stream < 3; ++stream) {
    if (nothing >= 0) dup2(nothing, stream);
  }
  std::string why;
  if (limits.cpu) limitCpuTime(*limits.cpu, &why);
  if (limits.memoryMiB != 0) limitMemory(limits.memoryMiB, &why);
  // Whatever of the sandbox the system refuses, the parent still checks
  // each name.
  forbidNewPrivileges(&why);
  restrictFileWrites(&why);
  restrictFileReads(inputFile, &why);
  if (syscallFilterBuiltIn()) installSyscallFilter(&why);
  initialiseLibrary();
  std::vector<std::string> found;
  qv::acceptedSourceFiles(inputFile.c_str(), &found);
  std::string bytes;
  for (const std::string& name : found) bytes.append(name).push_back('\0');
  for (std::size_t put = 0; put < bytes.size();) {
    ssize_t wrote = write(out, bytes.data() + put, bytes.size() - put);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) _exit(1);
    put += static_cast<std::size_t>(wrote);
  }
  _exit(0);
}

// What the scout wrote on in, until it closes the pipe; false when it
// wrote too much, did not close it within the time limit (seconds; none:
// no limit) or a signal came to end the program.
bool readAll(int in, const EndingSignalsWatched& signals,
             const std::optional<std::uint64_t>& seconds, std::string* bytes) {
  const long long limitMs = seconds ? static_cast<long long>(*seconds) * 1000 : -1;
  constexpr int kSliceMs = 100;
  long long waitedMs = 0;
  char buffer[1 << 16];
  for (;;) {
    struct pollfd ready[2] = {{in, POLLIN, 0}, {signals.descriptor(), POLLIN, 0}};
    int polled = poll(ready, 2, kSliceMs);
    if (polled < 0 && errno != EINTR) return false;
    if (polled > 0 && (ready[1].revents & POLLIN) != 0) return false;
    if (polled <= 0) {
      waitedMs += kSliceMs;
      if (limitMs >= 0 && waitedMs > limitMs) return false;
      continue;
    }
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(got));
    if (bytes->size() > kMostNameBytes) return false;
  }
}

// The names the scout hands back; false when it did not end well (its
// names are not taken then).
bool scoutNames(const std::string& inputFile, const ScoutLimits& limits,
                std::vector<std::string>* names) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  const pid_t parent = getpid();
  EndingSignalsWatched signals;
  pid_t child = fork();
  if (child == 0) {
    signals.release();
    close(pipeEnds[0]);
    scout(inputFile, limits, pipeEnds[1], parent);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return false;
  }
  std::string bytes;
  const bool whole = readAll(pipeEnds[0], signals, limits.seconds, &bytes);
  close(pipeEnds[0]);
  if (!whole) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) break;
    names->push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

bool mayBeSourceOf(const std::string& inputFile, const std::string& name) {
  return acceptable(name, sourceRoots(inputFile));
}

bool scoutWanted() {
  std::string why;
  return !foreignDataAllowed() && landlockVersion(&why) != 0;
}

std::vector<std::string> scoutSources(const std::string& inputFile, const ScoutLimits& limits) {
  std::vector<std::string> sources;
  if (!scoutWanted()) return sources;
  const std::vector<std::string> roots = sourceRoots(inputFile);
  std::set<std::string> known;
  qv::RealPath real = qv::realPath(inputFile);
  if (real.kind == qv::RealPath::Found) known.insert(real.path);
  std::vector<std::string> names;
  if (!scoutNames(inputFile, limits, &names)) return sources;
  for (const std::string& name : names) {
    if (acceptable(name, roots) && known.insert(name).second) sources.push_back(name);
  }
  return sources;
}

}  // namespace qvsandbox
