// The sandbox's settings in the environment.
#include <cerrno>
#include <cstdlib>

#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

std::optional<std::uint64_t> wholeNumberSetting(const char* name) {
  const char* text = std::getenv(name);
  // strtoull itself would accept leading blanks and a sign, and turn "-1" into the largest number.
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  // strtoull leaves errno alone on success, so an old error would reject a good number.
  errno = 0;
  char* end = nullptr;
  unsigned long long number = std::strtoull(text, &end, 10);
  // Overflow sets errno; "12k" stops at the k.
  if (errno != 0 || *end != '\0') return std::nullopt;
  return number;
}

}  // namespace qvsandbox
