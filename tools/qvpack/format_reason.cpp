/*
 * Turns a format name into the text that tells why no field can be made from it, or an empty
 * string when the format is no obstacle. The two special names are settled before the library's
 * format check sees the rest.
 */
#include "qvpack/format_reason.h"

#include "access/access.h"
#include "access/format_table.h"

namespace qvpack {

namespace {

// "char, schar, ..., hbool and string": the names a pair's field may have.
std::string knownFormats() {
  std::size_t count = 0;
  const qv::FormatEntry* table = qv::formatTable(&count);
  std::string names;
  for (std::size_t i = 0; i < count; ++i) names += std::string(table[i].name) + ", ";
  // Drops the ", " left after the last name; an empty table leaves nothing to trim.
  if (names.size() >= 2) names.resize(names.size() - 2);
  return names + " and string";
}

}  // namespace

std::string formatReason(const std::string& format, bool isArray) {
  if (format == "compound") {
    return "DATAFORMAT 'compound' cannot be imported: the pair does not describe the members "
           "(see qvfieldpair(5))";
  }
  if (format == "string") {
    return isArray ? "DATAFORMAT 'string' is imported only for a scalar (DIMS: [0])" : "";
  }
  if (isFormatSupported(format.c_str())) return "";
  return "unknown DATAFORMAT '" + format + "'; the formats are " + knownFormats() +
         " (see qvfieldpair(5))";
}

}  // namespace qvpack
