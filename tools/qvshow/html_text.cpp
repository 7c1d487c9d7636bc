/*
 * Turns text into HTML by replacing five special characters with references. Text from a file
 * first passes through appendListingText, and its result is escaped second, so any markup
 * character left in the listed form is still written as a reference.
 */
#include "qvshow/html_text.h"

#include "read/text_escapes.h"

namespace qvshow {

void appendHtml(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&quot;");
        break;
      case '\'':
        out->append("&#39;");
        break;
      default:
        out->push_back(c);
    }
  }
}

bool appendFileText(std::string* out, const char* text, std::size_t length,
                    std::size_t maxCharacters) {
  std::string listed;
  // The limit applies to the text before HTML escaping, so a reference such as &amp;amp; is never
  // cut in half.
  bool whole = qv::appendListingText(&listed, text, length, maxCharacters);
  appendHtml(out, listed);
  return whole;
}

void appendFileText(std::string* out, const std::string& text) {
  appendFileText(out, text.data(), text.size());
}

}  // namespace qvshow
