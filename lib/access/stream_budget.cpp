// The memory budget of a stream: the environment's, or the default.
#include <cerrno>
#include <cstdlib>

#include "access/access.h"

namespace {

// Reads "N", "NK", "NM" or "NG" (bytes, KiB, MiB, GiB); 0 when it is not
// one of those.
std::size_t parseBudget(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || text[0] == '-') return 0;
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  if (*end == 'M' || *end == 'm') shift = 20;
  if (*end == 'G' || *end == 'g') shift = 30;
  if (shift != 0) ++end;
  if (*end != '\0' || value > (static_cast<unsigned long long>(-1) >> shift)) return 0;
  return static_cast<std::size_t>(value << shift);
}

}  // namespace

extern "C" size_t streamBudget(void) {
  std::size_t budget = parseBudget(std::getenv("QV_MEMORY_BUDGET"));
  return budget > 0 ? budget : QV_DEFAULT_BUDGET;
}

