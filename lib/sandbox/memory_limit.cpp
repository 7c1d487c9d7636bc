// The child's memory limit: a crafted file can declare far more data than
// it holds (a huge dataset whose chunks were never written, strings that
// share one heap object, a deflate bomb), and a reader that takes what it
// declares would take the machine's memory. The limit bounds the child's
// data (RLIMIT_DATA: heap and private writable mappings, not the files it
// maps); an allocation it refuses is noted in a page shared with the
// parent, so that the parent can say why the child failed.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Set, in memory shared with the child, when an allocation was refused.
std::atomic<bool>* refused = nullptr;

}  // namespace

#ifdef QV_ALLOCATION_WATCH
bool memoryLimitBuiltIn() { return true; }
#else
bool memoryLimitBuiltIn() { return false; }
#endif

void noteRefusedAllocation() {
  if (refused != nullptr) refused->store(true, std::memory_order_relaxed);
}

std::optional<std::uint64_t> memoryLimitMiB() {
  if (!memoryLimitBuiltIn()) return std::nullopt;
  if (std::optional<std::uint64_t> setting = wholeNumberSetting("QV_MEMORY_LIMIT")) {
    if (*setting == 0) return std::nullopt;
    return setting;
  }
  // Half the machine's memory: a reader has room, and the system keeps room.
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(pageSize) / kMiB;
}

bool watchAllocations() {
  if (refused == nullptr) {
    void* page = mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    refused = new (page) std::atomic<bool>(false);
  }
  refused->store(false);
  return true;
}

bool allocationRefused() { return refused != nullptr && refused->load(); }

bool limitMemory(std::uint64_t mebibytes, std::string* why) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_DATA, &limit) != 0) limit = {RLIM_INFINITY, RLIM_INFINITY};
  rlim_t bytes = static_cast<rlim_t>(mebibytes * kMiB);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes) bytes = limit.rlim_cur;
  limit.rlim_cur = bytes;
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > bytes) limit.rlim_max = bytes;
  if (setrlimit(RLIMIT_DATA, &limit) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

}  // namespace qvsandbox

#ifdef QV_ALLOCATION_WATCH

// The C library's allocator, under the names it keeps for those who wrap
// it. Every allocation of the process, HDF5's and its plugins' among them,
// comes through these, so a refusal is noted wherever it happens.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  if (block == nullptr && size != 0) qvsandbox::noteRefusedAllocation();
  return block;
}

void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) qvsandbox::noteRefusedAllocation();
  return block;
}

void* realloc(void* old, size_t size) {
  void* block = __libc_realloc(old, size);
  if (block == nullptr && size != 0) qvsandbox::noteRefusedAllocation();
  return block;
}

void* memalign(size_t alignment, size_t size) {
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr && size != 0) qvsandbox::noteRefusedAllocation();
  return block;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* made = memalign(alignment, size);
  if (made == nullptr && size != 0) return ENOMEM;
  *block = made;
  return 0;
}
}

#endif
