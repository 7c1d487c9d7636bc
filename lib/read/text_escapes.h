// Names and values as bytes of unknown encoding, written out safely: as a
// JSON string, or as text for a terminal line.
#ifndef QV_READ_TEXT_ESCAPES_H
#define QV_READ_TEXT_ESCAPES_H

#include <cstddef>
#include <string>

namespace qv {

// The length of the well-formed UTF-8 character at the start of the n bytes
// at text (1 to 4), or 0 when they do not start with one.
std::size_t utf8CharacterLength(const unsigned char* text, std::size_t n);

// Whether the well-formed UTF-8 character of length bytes at text is one a
// terminal or a reader takes for something other than a letter: a C1
// control (U+0080 to U+009F, which terminals obey as commands), a
// bidirectional control (U+202A to U+202E, U+2066 to U+2069, which turn
// the text around it) or a line or paragraph separator (U+2028, U+2029).
bool isHiddenCharacter(const unsigned char* text, std::size_t length);

// Appends that character as \uXXXX.
void appendCodePointEscape(std::string* out, const unsigned char* text, std::size_t length);

// Appends text as a JSON string, quotes included: a well-formed UTF-8
// character stands as itself, the quote and the backslash escaped, control
// characters and DEL as \uXXXX (\n, \t and the like in their short form),
// and every byte that is not part of a well-formed UTF-8 character as
// \u00XX of its value.
void appendJsonString(std::string* out, const char* text, std::size_t length);

// Appends at most maxCharacters characters of text for a listing line:
// well-formed UTF-8 characters as themselves, the backslash and the quote
// escaped, control characters and DEL in their short form (\n, \t, ...) or
// as \xXX, C1 and bidirectional controls and the line and paragraph
// separators as \uXXXX (see isHiddenCharacter), and bytes that are not
// UTF-8 as \xXX. Returns whether all of text was appended.
bool appendListingText(std::string* out, const char* text, std::size_t length,
                       std::size_t maxCharacters);

// Whether the length bytes at text are well-formed UTF-8 throughout.
bool isUtf8(const char* text, std::size_t length);

// Appends the length bytes at bytes in base64 (RFC 4648, with padding).
void appendBase64(std::string* out, const void* bytes, std::size_t length);

}  // namespace qv

#endif
