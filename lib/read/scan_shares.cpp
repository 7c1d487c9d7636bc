// The scan on several processes: each worker scans one share of the start
// group's members and writes its records to a descriptor; the merging
// process scans the first share itself while it gathers the others', then
// appends theirs in order, so that the list is the one a single process
// makes. A share whose records do not come whole (the worker died, or
// could not open the file) is scanned again by the merging process.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "access/handle.h"
#include "access/messages.h"
#include "read/facts_watcher.h"
#include "read/left_out.h"
#include "read/read.h"
#include "read/scan_watcher.h"
#include "read/share_plan.h"
#include "read/share_records.h"

namespace qv {

bool writeShareBytes(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t now = write(fd, bytes.data() + written, bytes.size() - written);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) return false;
    written += static_cast<std::size_t>(now);
  }
  return true;
}

void readShareStreams(const std::vector<int>& fds, std::vector<std::string>* texts) {
  std::vector<pollfd> open;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    open.push_back({fds[i], POLLIN, 0});
    owners.push_back(i);
  }
  char buffer[1 << 16];
  while (!open.empty()) {
    if (poll(open.data(), open.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i].revents == 0) continue;
      ssize_t got = read(open[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        (*texts)[owners[i]].append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace qv

namespace {

// A worker's records: the nodes its share appended, with their facts and
// the links it met when the scan reads them.
struct ShareWriter {
  std::string bytes;
  const qv::FactsWatcher* watcher = nullptr;  // which knows each object's identity
};

void writeSharedNode(const QV_Node* node, const QV_NodeFacts* facts, void* data) {
  auto* writer = static_cast<ShareWriter*>(data);
  qv::appendSharedNode(&writer->bytes, *node, facts, writer->watcher->lastId());
}

void writeSharedLink(const char* name, const QV_LinkFact* link, void* data) {
  qv::appendSharedLink(&static_cast<ShareWriter*>(data)->bytes, name, *link);
}

int leftOutCount(const QV_NodeList* list) {
  const QV_LeftOut* objects = nullptr;
  return std::max(0, leftOutObjects(list, &objects));
}

// Scans the share: the start group's attributes first, unwatched and not
// written, so that the share's names clash with theirs as in one scan.
// With kept not nullptr, the list is handed there, with *first the index
// of the share's first node, instead of destroyed.
bool scanShare(const char* fileName, int share, int processes, bool withFacts,
               std::string* bytes, QV_NodeList** kept = nullptr, int* first = nullptr) {
  qv::Handle file;
  qv::Handle start;
  QV_NodeList* list = qv::startScan(fileName, ".", &file, &start);
  if (list == nullptr) return false;
  const qv::SharePlan plan = qv::planShares(start.get(), processes);
  qv::ShareHeader header;
  header.memberCount = plan.memberCount;
  header.shares = static_cast<std::uint32_t>(plan.shares);
  header.share = static_cast<std::uint32_t>(share);
  header.withFacts = withFacts ? 1 : 0;
  qv::appendShareHeader(bytes, header);
  if (share >= plan.shares) {
    if (kept != nullptr) {
      *kept = list;
      *first = list->nodeCount;
    } else {
      destroyNodeList(list);
    }
    qv::appendShareEnd(bytes, true);
    return true;
  }
  qv::scanStartAttributes(list, start.get(), nullptr);
  const int seededNodes = list->nodeCount;
  const int seededLeftOut = leftOutCount(list);
  ShareWriter writer;
  bool scanned = false;
  auto scanMembers = [&](qv::ScanWatcher* watcher) {
    scanned = qv::scanStartMembers(list, start.get(), watcher, plan.firstOf(share),
                                   plan.endOf(share));
  };
  if (withFacts) {
    qv::FactsWatcher watcher(writeSharedNode, writeSharedLink, &writer);
    writer.watcher = &watcher;
    scanMembers(&watcher);
    watcher.finish();
  } else {
    scanMembers(nullptr);
    for (int i = seededNodes; i < list->nodeCount; ++i) {
      qv::appendSharedNode(&writer.bytes, *list->nodes[i], nullptr, qv::ObjectId());
    }
  }
  bytes->append(writer.bytes);
  const QV_LeftOut* objects = nullptr;
  const int count = leftOutObjects(list, &objects);
  for (int i = seededLeftOut; i < count; ++i) qv::appendSharedLeftOut(bytes, objects[i]);
  // A record that could not be kept leaves the share unsure: the merging
  // process scans it again.
  const bool whole = count >= 0;
  if (kept != nullptr && whole) {
    *kept = list;
    *first = seededNodes;
  } else {
    destroyNodeList(list);
  }
  if (!whole) return false;
  qv::appendShareEnd(bytes, scanned);
  return true;
}

// Whether a stream's header is that of the share the plan gives.
bool headerFits(const qv::ShareHeader& header, const qv::SharePlan& plan, int share,
                bool withFacts) {
  return header.memberCount == plan.memberCount &&
         header.shares == static_cast<std::uint32_t>(plan.shares) &&
         header.share == static_cast<std::uint32_t>(share) &&
         header.withFacts == (withFacts ? 1U : 0U);
}

// Appends a worker's records to the list, telling watcher (when not
// nullptr) of each node and link, with the identities in this process's
// file.
class RecordsAppender final : public qv::ShareVisitor {
 public:
  RecordsAppender(QV_NodeList* list, qv::FactsWatcher* watcher, unsigned long fileno)
      : list_(list), watcher_(watcher), fileno_(fileno) {}

  void node(NodeKind kind, const char* name, QV_NodeFacts* facts,
            const qv::ObjectId* id) override {
    const QV_Node* node = qv::appendScannedNode(list_, kind, name);
    if (node == nullptr || watcher_ == nullptr || facts == nullptr) return;
    qv::ObjectId here;
    if (id != nullptr && !(*id == qv::ObjectId())) {
      here = *id;
      here.fileno = fileno_;
    }
    watcher_->tellMerged(node, facts, id != nullptr ? &here : nullptr);
  }
  void link(const char* name, const QV_LinkFact& link) override {
    if (watcher_ != nullptr) watcher_->tellLink(name, link);
  }
  void leftOut(const qv::SharedLeftOut& object) override {
    qv::recordLeftOut(list_, "", object.name + 1, object.kind, object.reason, object.listedKind);
  }

 private:
  QV_NodeList* list_;
  qv::FactsWatcher* watcher_;
  unsigned long fileno_;
};

// Appends the share's records from text when they are whole and the plan's,
// and sets *scanned to whether the worker's scan succeeded. Returns false,
// having appended nothing, when they are not.
bool appendWholeRecords(QV_NodeList* list, const std::string& text, const qv::SharePlan& plan,
                        int share, qv::FactsWatcher* watcher, unsigned long fileno,
                        bool* scanned) {
  qv::ShareHeader header;
  if (!qv::readShareRecords(text, &header, scanned, nullptr) ||
      !headerFits(header, plan, share, watcher != nullptr)) {
    return false;
  }
  RecordsAppender appender(list, watcher, fileno);
  return qv::readShareRecords(text, &header, scanned, &appender);
}

// Whether the start group's attributes left out one whose name reaches
// below a member ("g/x"). A record below the last one is not kept, so a
// worker, which saw only those records before its share, could drop one
// that a single scan, with the shares before it in between, keeps: the
// merging process then scans every share itself.
bool leftOutAboveMembers(const QV_NodeList* list) {
  const QV_LeftOut* objects = nullptr;
  const int count = leftOutObjects(list, &objects);
  return count > 0 && std::strchr(objects[count - 1].name + 1, '/') != nullptr;
}

void closeAll(const int* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i] >= 0) close(fds[i]);
  }
}

// The merging scan, with watcher (nullptr for a plain scan) telling of
// every node and link, this process's and the workers'.
QV_NodeList* mergeShares(const char* fileName, const int* shareFds, int processes,
                         qv::FactsWatcher* watcher) {
  const int peers = processes - 1;
  qv::Handle file;
  qv::Handle start;
  QV_NodeList* list = qv::startScan(fileName, ".", &file, &start);
  if (list == nullptr) {
    closeAll(shareFds, peers);
    return nullptr;
  }
  const qv::SharePlan plan = qv::planShares(start.get(), processes);
  // The workers' identities are made this process's: the objects lie in
  // the one file, which each process numbers as it will.
  qv::ObjectId startId;
  qv::objectIdOf(start.get(), &startId);
  // The workers of shares beyond the plan's have nothing to give.
  std::vector<int> used;
  for (int i = 0; i < peers; ++i) {
    if (i + 1 < plan.shares) {
      used.push_back(shareFds[i]);
    } else if (shareFds[i] >= 0) {
      close(shareFds[i]);
    }
  }
  std::vector<std::string> texts(used.size());
  std::thread gathering;
  try {
    if (!used.empty()) gathering = std::thread(qv::readShareStreams, std::cref(used), &texts);
  } catch (const std::system_error&) {
    // Without a thread the workers wait on their pipes until they are read.
  }
  qv::scanStartAttributes(list, start.get(), watcher);
  const bool workersFit = !leftOutAboveMembers(list);
  bool scanned = qv::scanStartMembers(list, start.get(), watcher, 0, plan.endOf(0));
  if (gathering.joinable()) {
    gathering.join();
  } else {
    qv::readShareStreams(used, &texts);
  }
  for (int fd : used) close(fd);
  for (int share = 1; scanned && share < plan.shares; ++share) {
    if (!workersFit || !appendWholeRecords(list, texts[static_cast<std::size_t>(share - 1)],
                                           plan, share, watcher, startId.fileno,
                                           &scanned)) {
      qv::verboseMessage("Scanning share %d of %s again: its worker gave no whole list\n", share,
                         fileName);
      scanned = qv::scanStartMembers(list, start.get(), watcher, plan.firstOf(share),
                                     plan.endOf(share));
    }
    texts[static_cast<std::size_t>(share - 1)].clear();
  }
  if (!scanned) {
    destroyNodeList(list);
    return nullptr;
  }
  return qv::finishScan(list);
}

}  // namespace

namespace qv {

QV_NodeList* scanFileShareKept(const char* fileName, int share, int processes, int fd,
                               int* first) {
  if (share < 1 || share >= processes) return nullptr;
  std::string bytes;
  QV_NodeList* list = nullptr;
  if (!scanShare(fileName, share, processes, false, &bytes, &list, first)) return nullptr;
  if (!writeShareBytes(fd, bytes)) {
    destroyNodeList(list);
    return nullptr;
  }
  return list;
}

}  // namespace qv

extern "C" {

int scanFileShare(const char* fileName, int share, int processes, int withFacts, int fd) {
  if (share < 1 || share >= processes) return 0;
  std::string bytes;
  return scanShare(fileName, share, processes, withFacts != 0, &bytes) && qv::writeShareBytes(fd, bytes)
             ? 1
             : 0;
}

QV_NodeList* scanFileWithShares(const char* fileName, const int* shareFds, int processes,
                                QV_FactsVisitor visit, QV_LinkVisitor links, void* data) {
  if (processes < 1 || (processes > 1 && shareFds == nullptr)) return nullptr;
  if (visit == nullptr && links == nullptr) {
    return mergeShares(fileName, shareFds, processes, nullptr);
  }
  qv::FactsWatcher watcher(visit, links, data);
  QV_NodeList* list = mergeShares(fileName, shareFds, processes, &watcher);
  watcher.finish();
  return list;
}

}  // extern "C"
