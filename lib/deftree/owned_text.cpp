/*
 * Copies and frees the records' strings with malloc and free; null strings pass through both, so
 * unset texts need no special case.
 */
#include "deftree/owned_text.h"

#include <cstdlib>
#include <cstring>

namespace qv {

char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

void releaseText(char** text) {
  std::free(*text);
  *text = nullptr;
}

}  // namespace qv
