// JSON strings, numbers and base64 text for the chunk references.
#include "read/reference_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {

// The length of the well-formed UTF-8 character at the start of the n bytes
// at text, or 0 when they do not start with one.
std::size_t utf8Length(const unsigned char* text, std::size_t n) {
  unsigned char lead = text[0];
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                     : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || length > n) return 0;
  if (length == 2 && lead < 0xC2) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  if (length == 3) {
    if (lead == 0xE0 && text[1] < 0xA0) return 0;  // overlong
    if (lead == 0xED && text[1] >= 0xA0) return 0;  // surrogate
  }
  if (length == 4 && ((lead == 0xF0 && text[1] < 0x90) || lead > 0xF4 ||
                      (lead == 0xF4 && text[1] >= 0x90))) {
    return 0;
  }
  return length;
}

}  // namespace

void appendJsonText(std::string* out, const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  out->push_back('"');
  for (std::size_t i = 0; i < length;) {
    unsigned char c = bytes[i];
    std::size_t n = utf8Length(bytes + i, length - i);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (n == 1 && c >= 0x20 && c != 0x7F) {
      out->push_back(static_cast<char>(c));
    } else if (n > 1) {
      out->append(text + i, n);
      i += n;
      continue;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out->append(escaped);
    }
    ++i;
  }
  out->push_back('"');
}

void appendJsonDouble(std::string* out, double value, SpecialNumbers specials) {
  if (std::isnan(value) || std::isinf(value)) {
    const char* word = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    if (specials == SpecialNumbers::Quoted) out->push_back('"');
    out->append(word);
    if (specials == SpecialNumbers::Quoted) out->push_back('"');
    return;
  }
  char digits[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*g", precision, value);
    if (std::strtod(digits, nullptr) == value) break;
  }
  out->append(digits);
  // A whole number keeps a decimal point, so that it reads back as a float.
  std::string written(digits);
  if (written.find_first_of(".en") == std::string::npos) out->append(".0");
}

}  // namespace qv
