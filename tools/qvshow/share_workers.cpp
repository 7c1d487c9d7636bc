#include "qvshow/share_workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/codec.h"
#include "read/read.h"
#include "read/share_plan.h"

namespace qvshow {
namespace {

// An object takes more bytes of a file than this.
constexpr unsigned long long kBytesPerObject = 64;

void closeAll(const std::vector<int>& fds) {
  for (int fd : fds) close(fd);
}

// In the worker's first process: its output streams lead nowhere (how its
// sealed child ends is the merging child's concern, which scans the share
// again when the records do not come whole), and it ends with the program.
void becomeQuiet() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int nowhere = open("/dev/null", O_RDWR);
  if (nowhere >= 0) {
    dup2(nowhere, STDIN_FILENO);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    if (nowhere > STDERR_FILENO) close(nowhere);
  }
}

// Starts the worker of share, writing to writeEnds; returns its process
// id, or -1.
pid_t startWorker(const qvsandbox::ChildRun& run, const ShareJob& job, int share,
                  const std::vector<int>& writeEnds, const std::vector<int>& others) {
  const pid_t parent = getpid();
  pid_t worker = fork();
  if (worker != 0) return worker;
  closeAll(others);
  becomeQuiet();
  if (getppid() != parent) _exit(1);
  // A worker writes no output file: it hands its part to the child that does.
  qvsandbox::ChildRun quiet = run;
  quiet.debug = false;
  quiet.outputs.clear();
  quiet.outputsNotPlaced = nullptr;
  quiet.childOnlyDescriptors = writeEnds;
  _exit(qvsandbox::runInChild(quiet, [&] { return job(share, writeEnds) ? 0 : 1; }));
}

}  // namespace

int listingProcesses(const char* fileName, bool debug) {
  if (debug) return 1;
  int processes = qv::codec::workerThreads();
  const char* setting = std::getenv("QV_SCAN_PROCESSES");
  if (setting != nullptr && *setting != '\0') {
    char* end = nullptr;
    long chosen = std::strtol(setting, &end, 10);
    if (*end == '\0' && chosen >= 1 && chosen <= 1024) processes = static_cast<int>(chosen);
  }
  struct stat status;
  if (processes < 2 || stat(fileName, &status) != 0 ||
      static_cast<unsigned long long>(status.st_size) <
          kBytesPerObject * static_cast<unsigned long long>(qv::splitObjects())) {
    return 1;
  }
  return processes;
}

int runWithShareWorkers(const qvsandbox::ChildRun& run, int processes, int streams,
                        const ShareJob& job,
                        const std::function<int(const std::vector<int>&)>& merge) {
  const int peers = processes - 1;
  // The ends of stream k of share i + 1 at k * peers + i.
  std::vector<int> readEnds(static_cast<std::size_t>(streams * peers), -1);
  std::vector<int> writeEnds(readEnds.size(), -1);
  int piped = 0;  // the workers with all their pipes
  for (; piped < peers; ++piped) {
    bool made = true;
    for (int k = 0; k < streams && made; ++k) {
      int ends[2];
      made = pipe(ends) == 0;
      if (!made) break;
      readEnds[static_cast<std::size_t>(k * peers + piped)] = ends[0];
      writeEnds[static_cast<std::size_t>(k * peers + piped)] = ends[1];
    }
    if (!made) break;
  }
  std::fflush(nullptr);
  std::vector<pid_t> workers;
  for (int i = 0; i < piped; ++i) {
    std::vector<int> own;
    std::vector<int> others;
    for (std::size_t at = 0; at < readEnds.size(); ++at) {
      if (readEnds[at] >= 0) others.push_back(readEnds[at]);
      if (writeEnds[at] < 0) continue;
      if (static_cast<int>(at) % peers == i) {
        own.push_back(writeEnds[at]);
      } else {
        others.push_back(writeEnds[at]);
      }
    }
    pid_t worker = startWorker(run, job, i + 1, own, others);
    if (worker > 0) workers.push_back(worker);
  }
  for (int fd : writeEnds) {
    if (fd >= 0) close(fd);
  }
  // A share whose worker could not start gives empty pipes (or -1): the
  // merging child does its work itself. A child started again (once the
  // sources its values come from are known) finds the pipes read by the one
  // before it, and does all the work itself: a page the children share
  // says one has begun.
  void* page = mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* begun = page != MAP_FAILED ? static_cast<volatile unsigned char*>(page) : nullptr;
  int status = qvsandbox::runInChild(run, [&] {
    if (begun != nullptr && *begun != 0) return merge(std::vector<int>(readEnds.size(), -1));
    if (begun != nullptr) *begun = 1;
    return merge(readEnds);
  });
  if (begun != nullptr) munmap(page, 1);
  for (int fd : readEnds) {
    if (fd >= 0) close(fd);
  }
  // The merging is done: a worker still at work has nothing left to give.
  for (pid_t worker : workers) {
    kill(worker, SIGKILL);
    while (waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

int runWithScanningWorkers(const qvsandbox::ChildRun& run, const char* fileName, bool withFacts,
                           int processes,
                           const std::function<int(const std::vector<int>&)>& work) {
  return runWithShareWorkers(
      run, processes, 1,
      [=](int share, const std::vector<int>& writeEnds) {
        return scanFileShare(fileName, share, processes, withFacts ? 1 : 0, writeEnds[0]) == 1;
      },
      work);
}

int listInProcesses(const qvsandbox::ChildRun& run, const char* fileName, ListingForm form,
                    const std::string& group, int processes) {
  return runWithScanningWorkers(run, fileName, form != ListingForm::kPlain, processes,
                                [&](const std::vector<int>& readEnds) {
                                  return listFile(fileName, form, group.c_str(), readEnds);
                                });
}

}  // namespace qvshow
