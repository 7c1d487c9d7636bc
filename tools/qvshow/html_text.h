// Text for the HTML report: everything taken from a file is data, never
// markup.
#ifndef QV_TOOLS_QVSHOW_HTML_TEXT_H
#define QV_TOOLS_QVSHOW_HTML_TEXT_H

#include <cstddef>
#include <string>

namespace qvshow {

// Appends text with the characters HTML gives a meaning (& < > " ')
// written as character references, so that it is text in an element and
// in a quoted attribute value alike.
void appendHtml(std::string* out, const std::string& text);

// Appends bytes taken from a file (a name, a string value, units) as the
// listing writes them (control characters, hidden characters and bytes
// that are not UTF-8 as escapes), then escaped for HTML. At most
// maxCharacters characters are shown; returns whether all were.
bool appendFileText(std::string* out, const char* text, std::size_t length,
                    std::size_t maxCharacters = static_cast<std::size_t>(-1));
void appendFileText(std::string* out, const std::string& text);

}  // namespace qvshow

#endif
