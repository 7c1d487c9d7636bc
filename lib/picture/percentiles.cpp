/*
 * Reads a pair of percentiles such as 2,98 by splitting the text at its first comma and checking
 * each half before the two are compared.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "picture/counted_values.h"

namespace qv::picture {

namespace {

// A number that is the whole of text, from 0 to 100.
bool readPercentile(const std::string& text, double* value) {
  // Without this an empty half would read as 0 and pass.
  if (text.empty()) return false;
  // Text left over after the number fails the test of end, and nan fails the range comparisons.
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && *value >= 0 && *value <= 100;
}

}  // namespace

bool percentilesFromWord(const std::string& text, Percentiles* percentiles) {
  std::size_t comma = text.find(',');
  double low = 0;
  double high = 0;
  if (comma == std::string::npos || !readPercentile(text.substr(0, comma), &low) ||
      !readPercentile(text.substr(comma + 1), &high) || !(low < high)) {
    std::fprintf(stderr, "The percentiles '%s' are not LOW,HIGH with 0 <= LOW < HIGH <= 100.\n",
                 text.c_str());
    return false;
  }
  // Written only once the whole pair has passed, so a refused text leaves percentiles as it was.
  percentiles->given = true;
  percentiles->low = low;
  percentiles->high = high;
  return true;
}

}  // namespace qv::picture
