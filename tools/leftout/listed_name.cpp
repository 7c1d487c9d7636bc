/*
 * Makes a node name printable on one line: a first pass looks for control characters, and only a
 * name that has one is rebuilt byte by byte.
 */
#include "leftout/listed_name.h"

#include <cstdio>
#include <cstring>

namespace qvtools {

namespace {

// Takes an unsigned char because bytes from 0x80 on, as in UTF-8 names, could be negative as char
// and count as control characters.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool holdsControl(const char* name) {
  for (const char* c = name; *c != '\0'; ++c) {
    if (isControl(static_cast<unsigned char>(*c))) return true;
  }
  return false;
}

}  // namespace

std::string listedName(const char* name) {
  if (!holdsControl(name)) return name;
  std::string escaped;
  for (const char* c = name; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    switch (byte) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        if (isControl(byte)) {
          // Backslash, x, two hex digits and the terminator.
          char code[5];
          std::snprintf(code, sizeof code, "\\x%02x", byte);
          escaped += code;
        } else {
          escaped += *c;
        }
    }
  }
  return escaped;
}

}  // namespace qvtools
