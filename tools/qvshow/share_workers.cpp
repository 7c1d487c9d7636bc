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

// Starts the worker of share, writing to writeEnd; returns its process
// id, or -1.
pid_t startWorker(const qvsandbox::ChildRun& run, const char* fileName, bool withFacts,
                  int share, int processes, int writeEnd, const std::vector<int>& others) {
  const pid_t parent = getpid();
  pid_t worker = fork();
  if (worker != 0) return worker;
  closeAll(others);
  becomeQuiet();
  if (getppid() != parent) _exit(1);
  // A worker only scans: it writes no output of the program's and reads no
  // values.
  qvsandbox::ChildRun quiet = run;
  quiet.debug = false;
  quiet.outputs.clear();
  quiet.outputsNotPlaced = nullptr;
  quiet.readsValues = false;
  _exit(qvsandbox::runInChild(quiet, [=] {
    return scanFileShare(fileName, share, processes, withFacts ? 1 : 0, writeEnd) == 1 ? 0 : 1;
  }));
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

int listInProcesses(const qvsandbox::ChildRun& run, const char* fileName, ListingForm form,
                    const std::string& group, int processes) {
  return runWithShareWorkers(run, fileName, form != ListingForm::kPlain, processes,
                             [&](const std::vector<int>& shareFds) {
                               return listFile(fileName, form, group.c_str(), shareFds);
                             });
}

int runWithShareWorkers(const qvsandbox::ChildRun& run, const char* fileName, bool withFacts,
                        int processes, const std::function<int(const std::vector<int>&)>& work) {
  std::vector<int> readEnds;
  std::vector<int> writeEnds;
  for (int share = 1; share < processes; ++share) {
    int ends[2];
    if (pipe(ends) != 0) break;
    readEnds.push_back(ends[0]);
    writeEnds.push_back(ends[1]);
  }
  std::fflush(nullptr);
  std::vector<pid_t> workers;
  for (std::size_t i = 0; i < writeEnds.size(); ++i) {
    std::vector<int> others = readEnds;
    for (std::size_t j = 0; j < writeEnds.size(); ++j) {
      if (j != i) others.push_back(writeEnds[j]);
    }
    pid_t worker = startWorker(run, fileName, withFacts, static_cast<int>(i) + 1, processes,
                               writeEnds[i], others);
    if (worker > 0) workers.push_back(worker);
  }
  closeAll(writeEnds);
  // A share whose worker could not start gives an empty pipe: the listing
  // child scans it itself.
  while (static_cast<int>(readEnds.size()) < processes - 1) readEnds.push_back(-1);
  // A child started again (once the sources its values come from are
  // known) finds the shares read by the one before it, and scans them
  // itself: a page the children share says one has begun.
  void* page = mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* begun = page != MAP_FAILED ? static_cast<volatile unsigned char*>(page) : nullptr;
  int status = qvsandbox::runInChild(run, [&] {
    if (begun != nullptr && *begun != 0) return work(std::vector<int>(readEnds.size(), -1));
    if (begun != nullptr) *begun = 1;
    return work(readEnds);
  });
  if (begun != nullptr) munmap(page, 1);
  for (int fd : readEnds) {
    if (fd >= 0) close(fd);
  }
  // The listing is done: a worker still at work has nothing left to give.
  for (pid_t worker : workers) {
    kill(worker, SIGKILL);
    while (waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

}  // namespace qvshow
