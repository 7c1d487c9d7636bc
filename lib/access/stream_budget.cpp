// The memory budget of a stream: the environment's, or the default.
#include <cerrno>
#include <cstdlib>

#include "access/access.h"
#include "access/budget_text.h"

namespace qv {

bool readBudgetText(const char* text, std::size_t* bytes) {
  // strtoull would skip leading blanks and take a sign, turning "-1" into a huge value, so the
  // text must begin with a digit.
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || errno != 0) return false;
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  if (*end == 'M' || *end == 'm') shift = 20;
  if (*end == 'G' || *end == 'g') shift = 30;
  if (shift != 0) ++end;
  const unsigned long long most = static_cast<std::size_t>(-1);
  // Compared before the shift, which could drop high bits: with a 64-bit size_t "17179869184G" is
  // 2^34 against a limit of 2^34 - 1 and is refused. Text after the one suffix letter, as in
  // "4MB", is refused too.
  if (*end != '\0' || value > (most >> shift)) return false;
  *bytes = static_cast<std::size_t>(value << shift);
  return true;
}

}  // namespace qv

extern "C" size_t streamBudget(void) {
  std::size_t budget = 0;
  if (!qv::readBudgetText(std::getenv("QV_MEMORY_BUDGET"), &budget)) budget = 0;
  return budget > 0 ? budget : QV_DEFAULT_BUDGET;
}
