// Name limits, the pair's file names and the checked arithmetic both
// programs share.
#include <cctype>
#include <climits>
#include <cstring>

#include "fieldpair/fieldpair.h"

namespace fieldpair {

bool fitsLength(const char* what, const char* text, std::size_t limit) {
  std::size_t length = std::strlen(text);
  if (length <= limit) return true;
  std::fprintf(stderr, "The %s has %zu characters, at most %zu are allowed\n", what, length,
               limit);
  return false;
}

PairNames pairNames(const char* prefix) {
  return PairNames{std::string(prefix) + ".info", std::string(prefix) + ".data"};
}

Decimal readDecimal(const char* text, long long* value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Accumulated as a negative number, whose range reaches LLONG_MIN.
  long long number = 0;
  for (; std::isdigit(*p); ++p) {
    int digit = *p - '0';
    if (number < (LLONG_MIN + digit) / 10) {
      if (!negative) return Decimal::TooLarge;
      // Below the range: as negative as a number gets, refused as any
      // negative one is.
      *value = LLONG_MIN;
      return Decimal::Read;
    }
    number = number * 10 - digit;
  }
  if (!negative) {
    if (number == LLONG_MIN) return Decimal::TooLarge;
    number = -number;
  }
  *value = number;
  return Decimal::Read;
}

bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t* product) {
  return !__builtin_mul_overflow(a, b, product);
}

}  // namespace fieldpair
