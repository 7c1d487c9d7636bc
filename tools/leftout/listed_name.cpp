#include "leftout/listed_name.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qvtools {

namespace {

// Takes an unsigned char because bytes from 0x80 on, as in UTF-8 names, could be negative as char
// and count as control characters.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether the name, of that length, prints as it is.
bool printsAsItIs(const char* name, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length;) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7f && bytes[i] != '\\') {
      ++i;  // printable ASCII, the common case, needs no decoding
      continue;
    }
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

// Whether the byte is printable ASCII or a line break, which the stream
// passes as it is.
bool passesAsItIs(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t' || byte == '\r';
}

// Whether the eight bytes at text are all printable ASCII (0x20 to 0x7e),
// tested at once.
bool isPrintableWord(const unsigned char* text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  const std::uint64_t below = (word - kOnes * 0x20) & ~word;  // a byte under 0x20
  const std::uint64_t above = (word + kOnes * (0x7f - 0x7e)) | word;  // one over 0x7e
  return ((below | above) & kHighs) == 0;
}

// The erase to the end of the line that the progress line ends with.
constexpr char kEraseLine[] = "\033[K";
constexpr std::size_t kEraseLineLength = sizeof kEraseLine - 1;

}  // namespace

std::string listedName(const char* name) {
  std::string listed;
  appendListedName(&listed, name);
  return listed;
}

void appendListedName(std::string* out, const char* name) {
  const std::size_t length = std::strlen(name);
  if (printsAsItIs(name, length)) {
    out->append(name, length);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  std::string& escaped = *out;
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
}

std::size_t appendStreamText(std::string* out, const char* text, std::size_t length, bool last) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    // Printable ASCII and line breaks pass as they are: a run of them goes
    // over at once.
    std::size_t plain = i;
    while (plain < length) {
      if (length - plain >= 8 && isPrintableWord(bytes + plain)) {
        plain += 8;
      } else if (passesAsItIs(bytes[plain])) {
        ++plain;
      } else {
        break;
      }
    }
    if (plain > i) {
      out->append(text + i, plain - i);
      i = plain;
      continue;
    }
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
