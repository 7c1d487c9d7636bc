/* Internal: the pieces of JSON the chunk references are written with:
   strings, numbers as zarr writes them, and base64 for inlined bytes
   (text_escapes.h's appendBase64). */
#ifndef QV_READ_REFERENCE_JSON_H
#define QV_READ_REFERENCE_JSON_H

#include <cstddef>
#include <string>

#include "read/text_escapes.h"

namespace qv {

/* Appends text as a JSON string, quotes included: well-formed UTF-8 as it
   is, quote, backslash and control characters escaped, and every byte that
   is not part of a well-formed UTF-8 character as \u00XX of its value. */
void appendJsonText(std::string* out, const char* text, std::size_t length);
inline void appendJsonText(std::string* out, const std::string& text) {
  appendJsonText(out, text.data(), text.size());
}

/* How NaN and the infinities are written: as zarr writes a fill value (the
   JSON strings "NaN", "Infinity", "-Infinity") or an attribute (the bare
   words, which Python's json module reads). */
enum class SpecialNumbers { Quoted, Bare };

/* Appends a floating-point number as zarr writes one: the shortest digits
   that read back as the same double, with a decimal point. */
void appendJsonDouble(std::string* out, double value, SpecialNumbers specials);

}  // namespace qv

#endif
