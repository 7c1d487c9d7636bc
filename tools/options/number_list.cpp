/*
 * Reads a comma list in one left-to-right pass, emptying the output on refusal.
 */
#include "options/number_list.h"

#include <cerrno>
#include <cstdlib>

namespace qvtools {

bool readNumberList(const char* text, std::uint64_t least, std::vector<std::uint64_t>* numbers) {
  constexpr std::size_t kMostPieces = 32;  // the most dimensions HDF5 gives a dataset
  numbers->clear();
  const char* at = text;
  for (;;) {
    // strtoull would skip blanks and take a sign; requiring a digit stops that, and refuses the
    // empty piece ending "5,".
    if (*at < '0' || *at > '9' || numbers->size() == kMostPieces) break;
    // strtoull sets errno on overflow but never clears it.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(at, &end, 10);
    if (errno != 0 || value < least) break;
    numbers->push_back(value);
    if (*end == '\0') return true;
    if (*end != ',') break;
    at = end + 1;
  }
  numbers->clear();
  return false;
}

}  // namespace qvtools
