// Takes over a string that a library call returned for its caller to free.
#ifndef QV_TESTS_OWNED_TEXT_H
#define QV_TESTS_OWNED_TEXT_H

#include <cstdlib>
#include <string>

namespace qvtest {

// What a returned "none" reads as in a comparison.
inline const char* const kNone = "<none>";

// The text, or kNone for NULL; the string is released either way.
inline std::string takeText(char* text) {
  if (text == nullptr) return kNone;
  std::string copy(text);
  std::free(text);
  return copy;
}

}  // namespace qvtest

#endif
