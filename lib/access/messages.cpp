#include "access/messages.h"

#include <cstdarg>
#include <cstdio>

#include "access/access.h"

namespace qv {

namespace {
void printToStderr(const char* format, va_list args) {
  std::vfprintf(stderr, format, args);
  std::fflush(stderr);
}
}  // namespace

void verboseMessage(const char* format, ...) {
  if (verbose != 1) return;
  va_list args;
  va_start(args, format);
  printToStderr(format, args);
  va_end(args);
}

void alwaysMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printToStderr(format, args);
  va_end(args);
}

}  // namespace qv
