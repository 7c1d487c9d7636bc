// The replaceable array forms of operator new and delete, with a header
// that records each array's size and a guard band of a known byte after it.
#include "support/guarded_arrays.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kGuardByte = 0xA5;
constexpr std::size_t kHeader = alignof(std::max_align_t);  // keeps the array aligned

std::atomic<long> overruns{0};

void* guardedArray(std::size_t size) noexcept {
  if (size > static_cast<std::size_t>(-1) - kHeader - qvtest::kArrayGuardBytes) return nullptr;
  auto* block =
      static_cast<unsigned char*>(std::malloc(kHeader + size + qvtest::kArrayGuardBytes));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  std::memset(block + kHeader + size, kGuardByte, qvtest::kArrayGuardBytes);
  return block + kHeader;
}

void releaseArray(void* array) noexcept {
  if (array == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(array) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  const unsigned char* guard = block + kHeader + size;
  for (std::size_t i = 0; i < qvtest::kArrayGuardBytes; ++i) {
    if (guard[i] != kGuardByte) {
      ++overruns;
      break;
    }
  }
  std::free(block);
}

}  // namespace

namespace qvtest {
long arrayOverruns() { return overruns.load(); }
}  // namespace qvtest

void* operator new[](std::size_t size) {
  void* array = guardedArray(size);
  if (array == nullptr) throw std::bad_alloc();
  return array;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return guardedArray(size);
}
void operator delete[](void* array) noexcept { releaseArray(array); }
void operator delete[](void* array, std::size_t) noexcept { releaseArray(array); }
void operator delete[](void* array, const std::nothrow_t&) noexcept { releaseArray(array); }
