#include "reasons/reasons.h"

#include <cstdio>
#include <cstring>

namespace qvreasons {

std::string systemReason(int errnoValue) {
  if (errnoValue == 0) return std::string();
  return std::strerror(errnoValue);
}

void printReasonLine(const std::string& reason) {
  if (reason.empty()) return;
  std::fprintf(stderr, "%s\n", reason.c_str());
}

}  // namespace qvreasons
