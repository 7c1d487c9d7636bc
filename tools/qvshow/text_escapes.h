// Names and values as bytes of unknown encoding, written out safely: as a
// JSON string, or as text for a terminal line (the library's escapes, which
// its type descriptions use as well).
#ifndef QV_TOOLS_QVSHOW_TEXT_ESCAPES_H
#define QV_TOOLS_QVSHOW_TEXT_ESCAPES_H

#include "read/text_escapes.h"

namespace qvshow {

using qv::appendBase64;
using qv::appendJsonString;
using qv::appendListingText;
using qv::isUtf8;
using qv::utf8CharacterLength;

}  // namespace qvshow

#endif
