// The scan on several processes made by the library itself: a worker
// process is forked for every share but the first, and writes its records
// to a pipe that the calling process merges.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "codec/codec.h"
#include "read/read.h"

namespace {

void closeAll(const std::vector<int>& fds) {
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

void waitFor(pid_t worker) {
  while (waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" QV_NodeList* scanFileInProcesses(const char* fileName, int processes,
                                            QV_FactsVisitor visit, QV_LinkVisitor links,
                                            void* data) {
  const bool withFacts = visit != nullptr || links != nullptr;
  if (processes < 1) processes = qv::codec::workerThreads();
  std::vector<int> readEnds;
  std::vector<pid_t> workers;
  std::fflush(nullptr);
  for (int share = 1; share < processes; ++share) {
    int ends[2];
    if (pipe(ends) != 0) break;
    pid_t worker = fork();
    if (worker == 0) {
      close(ends[0]);
      closeAll(readEnds);
      _exit(scanFileShare(fileName, share, processes, withFacts ? 1 : 0, ends[1]) == 1 ? 0 : 1);
    }
    close(ends[1]);
    if (worker < 0) {
      close(ends[0]);
      break;
    }
    readEnds.push_back(ends[0]);
    workers.push_back(worker);
  }
  // Shares without a worker are scanned here: their descriptors give
  // nothing.
  while (static_cast<int>(readEnds.size()) < processes - 1) readEnds.push_back(-1);
  QV_NodeList* list = processes > 1 ? scanFileWithShares(fileName, readEnds.data(), processes,
                                                         visit, links, data)
                      : withFacts ? scanFileWithLinks(fileName, visit, links, data)
                                  : scanFile(fileName);
  for (pid_t worker : workers) waitFor(worker);
  return list;
}
