// The parent's outputs live in a table; the child's answer (which of them
// to put in place, in which order) in a page both share, which the parent
// reads with suspicion: a child may have been made to write anything there.
#include "atomic_output/handed_outputs.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <memory>

#include "atomic_output/pending_output.h"

namespace qvtools {

namespace {

constexpr int kMostOutputs = 8;

struct Handed {
  std::string name;
  std::unique_ptr<PendingOutput> output;
  int error = 0;  // why it could not be prepared
  // Whether it is a temporary that will replace an existing file, known
  // before the child forgets the temporaries' names.
  bool replacesFile = false;
};

// The child's request, in memory shared with the parent.
struct Request {
  int count;
  int order[kMostOutputs];
};

std::vector<Handed> table;
Request* request = nullptr;
bool childWrites = false;

}  // namespace

void prepareForChild(const std::vector<std::string>& outputs) {
  discardForChild();
  if (request == nullptr) {
    void* page = mmap(nullptr, sizeof(Request), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
    if (page != MAP_FAILED) request = static_cast<Request*>(page);
  }
  if (request != nullptr) request->count = 0;
  for (const std::string& name : outputs) {
    if (table.size() == kMostOutputs) break;
    Handed handed;
    handed.name = name;
    handed.output.reset(new PendingOutput);
    errno = 0;
    if (request == nullptr) {
      handed.error = ENOMEM;
    } else if (!handed.output->prepareForStream(name)) {
      handed.error = errno != 0 ? errno : EIO;
      handed.output->discard();
    }
    table.push_back(std::move(handed));
  }
}

void writeAsChild() {
  childWrites = true;
  for (Handed& handed : table) {
    handed.replacesFile = handed.output->replacesFile_ && !handed.output->temporary_.empty();
    handed.output->forgetNames();
  }
}

bool PendingOutput::takeFromParent(const std::string& output) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Handed& handed = table[i];
    if (handed.name != output) continue;
    if (handed.error != 0) {
      errno = handed.error;
      return false;
    }
    const PendingOutput& made = *handed.output;
    descriptor_ = fcntl(made.descriptor_, F_DUPFD_CLOEXEC, 0);
    if (descriptor_ < 0) return false;
    target_ = made.target_;
    replacesFile_ = handed.replacesFile;
    handed_ = static_cast<int>(i);
    return true;
  }
  errno = EACCES;
  return false;
}

bool childWritesOutputs() { return childWrites; }

bool askParentToCommit(const std::vector<PendingOutput*>& outputs) {
  if (request == nullptr) {
    errno = EIO;
    return false;
  }
  int count = 0;
  for (PendingOutput* output : outputs) {
    if (output->handed_ >= 0 && count < kMostOutputs) request->order[count++] = output->handed_;
  }
  request->count = count;
  return true;
}

bool commitForChild() {
  std::vector<PendingOutput*> outputs;
  const int count = request != nullptr ? request->count : 0;
  std::vector<bool> taken(table.size(), false);
  for (int i = 0; i < count && i < kMostOutputs; ++i) {
    const int index = request->order[i];
    if (index < 0 || static_cast<std::size_t>(index) >= table.size() || taken[index] ||
        table[index].error != 0) {
      continue;
    }
    taken[index] = true;
    outputs.push_back(table[index].output.get());
  }
  bool placed = outputs.empty() || commitOutputList(outputs);
  int error = errno;
  discardForChild();
  errno = error;
  return placed;
}

bool commitAskedByChild() { return request != nullptr && request->count > 0; }

void discardForChild() {
  table.clear();
  if (request != nullptr) request->count = 0;
}

}  // namespace qvtools
