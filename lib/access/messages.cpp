#include "access/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "access/access.h"

namespace qv {

namespace {

// What the library said on this thread since the caller last cleared it,
// kept to the whole lines of its last kKeptMessageBytes so that a long quiet
// run cannot grow it.
constexpr std::size_t kKeptMessageBytes = 8192;
thread_local std::string keptMessages;
// The reasons among them, kept the same way.
thread_local std::string keptReasons;

void keep(std::string& record, const char* format, va_list args) {
  char line[1024];
  int length = std::vsnprintf(line, sizeof line, format, args);
  if (length < 0) return;
  try {
    record.append(line);
    if (static_cast<std::size_t>(length) >= sizeof line) record.append("...\n");
    if (record.size() > kKeptMessageBytes) {
      // Whole lines only: the oldest goes up to its line end.
      std::size_t cut = record.find('\n', record.size() - kKeptMessageBytes - 1);
      record.erase(0, cut == std::string::npos ? record.size() : cut + 1);
    }
  } catch (...) {
    // No memory to keep the line: it is only lost from the record.
  }
}

void keepAndPrint(bool print, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  keep(keptMessages, format, args);
  if (print) {
    std::vfprintf(stderr, format, again);
    std::fflush(stderr);
  }
  va_end(again);
}

}  // namespace

void verboseMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keepAndPrint(verbose == 1, format, args);
  va_end(args);
}

MessagesLeftUnkept::MessagesLeftUnkept() : kept_(keptMessages), keptReasons_(keptReasons) {}

MessagesLeftUnkept::~MessagesLeftUnkept() {
  keptMessages.swap(kept_);
  keptReasons.swap(keptReasons_);
}

void alwaysMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keepAndPrint(true, format, args);
  va_end(args);
}

void reasonMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  keep(keptReasons, format, again);
  va_end(again);
  keepAndPrint(verbose == 1, format, args);
  va_end(args);
}

}  // namespace qv

extern "C" {

const char* libraryMessages(void) { return qv::keptMessages.c_str(); }

const char* libraryReasons(void) { return qv::keptReasons.c_str(); }

void clearLibraryMessages(void) {
  qv::keptMessages.clear();
  qv::keptReasons.clear();
}

}  // extern "C"
