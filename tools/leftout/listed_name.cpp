#include "leftout/listed_name.h"

#include <cstdio>
#include <cstring>

namespace qvtools {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of a well-formed UTF-8 character.
unsigned codePointOf(const unsigned char* text, std::size_t length) {
  if (length == 1) return text[0];
  unsigned point = text[0] & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) point = point << 6 | (text[i] & 0x3F);
  return point;
}

// Whether the name prints as it is.
bool printsAsItIs(const char* name) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  const std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i < length;) {
    std::size_t character = utf8CharacterLength(bytes + i, length - i);
    if (character == 0 || isControl(bytes[i]) || bytes[i] == '\\' ||
        isHiddenCharacter(bytes + i, character)) {
      return false;
    }
    i += character;
  }
  return true;
}

}  // namespace

std::size_t utf8CharacterLength(const unsigned char* text, std::size_t n) {
  if (n == 0) return 0;
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80;  // the range of the second byte, which rules out
  unsigned char high = 0xBF; // overlong forms, surrogates and values past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(text[i])) return 0;
  }
  return length;
}

bool isHiddenCharacter(const unsigned char* text, std::size_t length) {
  if (length < 2) return false;
  const unsigned point = codePointOf(text, length);
  return (point >= 0x80 && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0x2028 || point == 0x2029;
}

void appendCodePointEscape(std::string* out, const unsigned char* text, std::size_t length) {
  char code[8];
  std::snprintf(code, sizeof code, "\\u%04x", codePointOf(text, length));
  out->append(code);
}

namespace {

// Appends the control character or the byte that is not UTF-8 as an
// escape: \n, \t, \r in their short form, others as \xXX.
void appendByteEscape(std::string* out, unsigned char byte) {
  if (byte == '\n') {
    *out += "\\n";
  } else if (byte == '\t') {
    *out += "\\t";
  } else if (byte == '\r') {
    *out += "\\r";
  } else {
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    *out += code;
  }
}

// Whether the n bytes at text (fewer than a whole character) could start a
// well-formed UTF-8 character that more bytes complete.
bool startsCharacter(const unsigned char* text, std::size_t n) {
  if (n == 0 || n >= 4 || text[0] < 0xC2 || text[0] > 0xF4) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (!isContinuation(text[i])) return false;
  }
  return true;
}

// The erase to the end of the line that the progress line ends with.
constexpr char kEraseLine[] = "\033[K";
constexpr std::size_t kEraseLineLength = sizeof kEraseLine - 1;

}  // namespace

std::string listedName(const char* name) {
  if (printsAsItIs(name)) return name;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  const std::size_t length = std::strlen(name);
  std::string escaped;
  for (std::size_t i = 0; i < length;) {
    const unsigned char byte = bytes[i];
    std::size_t character = utf8CharacterLength(bytes + i, length - i);
    if (character > 1 && isHiddenCharacter(bytes + i, character)) {
      appendCodePointEscape(&escaped, bytes + i, character);
    } else if (character > 1) {
      escaped.append(name + i, character);
    } else if (byte == '\\') {
      escaped += "\\\\";
    } else if (isControl(byte) || character == 0) {
      appendByteEscape(&escaped, byte);
    } else {
      escaped += static_cast<char>(byte);
    }
    i += character > 0 ? character : 1;
  }
  return escaped;
}

std::size_t appendStreamText(std::string* out, const char* text, std::size_t length, bool last) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char byte = bytes[i];
    const std::size_t left = length - i;
    if (byte == '\033') {
      const std::size_t compared = left < kEraseLineLength ? left : kEraseLineLength;
      const bool matches = std::memcmp(text + i, kEraseLine, compared) == 0;
      if (matches && compared == kEraseLineLength) {
        out->append(kEraseLine, kEraseLineLength);
        i += kEraseLineLength;
        continue;
      }
      if (matches && !last) break;  // the rest may come with the next bytes
      appendByteEscape(out, byte);
      ++i;
      continue;
    }
    std::size_t character = utf8CharacterLength(bytes + i, left);
    if (character == 0 && !last && startsCharacter(bytes + i, left)) break;
    if (character > 1 && isHiddenCharacter(bytes + i, character)) {
      appendCodePointEscape(out, bytes + i, character);
    } else if (character > 1) {
      out->append(text + i, character);
    } else if (byte == '\n' || byte == '\t' || byte == '\r' || (character == 1 && !isControl(byte))) {
      *out += static_cast<char>(byte);
    } else {
      appendByteEscape(out, byte);
    }
    i += character > 0 ? character : 1;
  }
  return i;
}

}  // namespace qvtools
