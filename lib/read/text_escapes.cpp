#include "read/text_escapes.h"

#include <cstdio>

namespace qv {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of a well-formed UTF-8 character.
unsigned codePointOf(const unsigned char* text, std::size_t length) {
  if (length == 1) return text[0];
  unsigned point = text[0] & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) point = point << 6 | (text[i] & 0x3F);
  return point;
}

// Printable ASCII other than the quote and the backslash: written as it is
// in every style.
bool isPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\'; }

void appendHex(std::string* out, const char* prefix, unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%s%02x", prefix, value);
  out->append(hex);
}

// The short escape of a control character, or nullptr.
const char* shortEscape(unsigned char byte) {
  switch (byte) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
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

// Appends at most maxCharacters characters of text, escaped in one style,
// and returns whether all of text was appended.
static bool appendEscaped(std::string* out, const char* text, std::size_t length,
                          std::size_t maxCharacters, const char* hexPrefix, bool hideNothing) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  for (std::size_t characters = 0; i < length && characters < maxCharacters; ++characters) {
    // A run of printable ASCII that needs no escape goes in whole.
    std::size_t plain = i;
    while (plain < length && plain - i < maxCharacters - characters && isPlain(bytes[plain])) {
      ++plain;
    }
    if (plain > i) {
      out->append(text + i, plain - i);
      characters += plain - i - 1;
      i = plain;
      continue;
    }
    unsigned char byte = bytes[i];
    std::size_t character = utf8CharacterLength(bytes + i, length - i);
    const char* escape = shortEscape(byte);
    if (character > 1 && hideNothing && isHiddenCharacter(bytes + i, character)) {
      appendCodePointEscape(out, bytes + i, character);
      i += character;
      continue;
    }
    if (character > 1) {
      out->append(text + i, character);
      i += character;
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(byte));
    } else if (escape != nullptr) {
      out->append(escape);
    } else if (byte < 0x20 || byte >= 0x7F) {
      appendHex(out, hexPrefix, byte);
    } else {
      out->push_back(static_cast<char>(byte));
    }
    ++i;
  }
  return i == length;
}

void appendJsonString(std::string* out, const char* text, std::size_t length) {
  out->push_back('"');
  appendEscaped(out, text, length, length, "\\u00", false);
  out->push_back('"');
}

bool appendListingText(std::string* out, const char* text, std::size_t length,
                       std::size_t maxCharacters) {
  return appendEscaped(out, text, length, maxCharacters, "\\x", true);
}

bool isUtf8(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++i;  // ASCII, the common case, needs no decoding
      continue;
    }
    std::size_t character = utf8CharacterLength(bytes + i, length - i);
    if (character == 0) return false;
    i += character;
  }
  return true;
}

void appendBase64(std::string* out, const void* bytes, std::size_t length) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* in = static_cast<const unsigned char*>(bytes);
  // Written in place into the string grown once: chunk references inline
  // many small chunks, and a character at a time costs more than the rest.
  std::size_t at = out->size();
  out->resize(at + (length + 2) / 3 * 4);
  char* digits = &(*out)[at];
  std::size_t i = 0;
  for (; i + 2 < length; i += 3, digits += 4) {
    unsigned group = (static_cast<unsigned>(in[i]) << 16) |
                     (static_cast<unsigned>(in[i + 1]) << 8) | in[i + 2];
    digits[0] = kDigits[group >> 18];
    digits[1] = kDigits[(group >> 12) & 63];
    digits[2] = kDigits[(group >> 6) & 63];
    digits[3] = kDigits[group & 63];
  }
  if (i < length) {
    bool two = i + 1 < length;
    unsigned group = (static_cast<unsigned>(in[i]) << 16) |
                     (two ? static_cast<unsigned>(in[i + 1]) << 8 : 0U);
    digits[0] = kDigits[group >> 18];
    digits[1] = kDigits[(group >> 12) & 63];
    digits[2] = two ? kDigits[(group >> 6) & 63] : '=';
    digits[3] = '=';
  }
}

}  // namespace qv
