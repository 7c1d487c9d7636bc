#include "qvshow/text_escapes.h"

#include <cstdio>

#include "leftout/listed_name.h"

namespace qvshow {
namespace {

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
    std::size_t character = qvtools::utf8CharacterLength(bytes + i, length - i);
    const char* escape = shortEscape(byte);
    if (character > 1 && hideNothing && qvtools::isHiddenCharacter(bytes + i, character)) {
      qvtools::appendCodePointEscape(out, bytes + i, character);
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

}  // namespace qvshow
