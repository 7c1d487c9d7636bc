// The mark a reading child started before the sources were scouted leaves
// for its parent: a page both share, set by the child just before it ends
// at the first dataset whose values may come from other files.
#include <sys/mman.h>
#include <unistd.h>

#include "read/foreign_sources.h"
#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

volatile unsigned char* markInChild = nullptr;

// Called by the library inside the child: nothing of the work's outputs
// is kept, and the parent starts it again once the sources are known.
void markAndEnd() {
  *markInChild = 1;
  _exit(1);
}

}  // namespace

SourcesMetMark::SourcesMetMark() {
  void* page = mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) page_ = static_cast<volatile unsigned char*>(page);
}

SourcesMetMark::~SourcesMetMark() {
  if (page_ != nullptr) munmap(const_cast<unsigned char*>(page_), 1);
}

void SourcesMetMark::watchInChild() {
  markInChild = page_;
  qv::setOnValuesFromOtherFiles(markAndEnd);
}

}  // namespace qvsandbox
