// How the programs write a node's name, and other text from a file, in what
// they print.
#ifndef QV_TOOLS_LEFTOUT_LISTED_NAME_H
#define QV_TOOLS_LEFTOUT_LISTED_NAME_H

#include <cstddef>
#include <string>

#include "read/text_escapes.h"

namespace qvtools {

// How names are taken apart into characters, and the characters that are
// escaped, are the library's.
using qv::appendCodePointEscape;
using qv::isHiddenCharacter;
using qv::utf8CharacterLength;

// The name as it is, or, when it holds characters that could forge listing
// lines, reach the terminal as commands or hide what they are (control
// characters, those of isHiddenCharacter, bytes that are not UTF-8) or a
// backslash, with each such character written as an escape (\n, \t, \r,
// \x1b, \u202e, \xff for a byte that is not UTF-8) and each backslash as
// \\, so that every escape reads one way.
std::string listedName(const char* name);

// Appends the name as listedName gives it.
void appendListedName(std::string* out, const char* name);

// Appends what a reading child wrote on its standard output or error, as
// its parent passes it on: the programs' own text (well-formed UTF-8, line
// feeds, tabs, the carriage return and the erase to the end of the line
// that the progress line uses, backslashes) as it is, and every other
// control character, those of isHiddenCharacter and bytes that are not
// UTF-8 escaped as listedName escapes them, so that nothing the child
// writes reaches the terminal as a command. Returns how many of the length
// bytes were taken; unless last, bytes at the end that may be the start of
// a character or of that erase are left for the next call.
std::size_t appendStreamText(std::string* out, const char* text, std::size_t length, bool last);

}  // namespace qvtools

#endif
