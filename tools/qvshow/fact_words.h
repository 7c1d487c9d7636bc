// The words both detailed listings use for a node's facts.
#ifndef QV_TOOLS_QVSHOW_FACT_WORDS_H
#define QV_TOOLS_QVSHOW_FACT_WORDS_H

#include <string>

#include "read/read.h"

namespace qvshow {

// "group", "dataset", "attribute", "datatype", or "unknown".
const char* kindName(NodeKind kind);

// "contiguous", "chunked", "compact", "external", "virtual", or nullptr.
const char* layoutName(int layout);

// Extents as a field file's DIMS line gives them: "[10,20]", "[0]" for a
// scalar.
std::string dimsText(const QV_NodeFacts& facts);

// Appends "[a,b,...]" of the n extents, separated by separator.
// "soft" or "external" (QV_LINK_...).
const char* linkKindName(int kind);

// The deflate level of filter i of the dataset, or -1 when that filter is
// not deflate or gives no level.
int deflateLevel(const QV_NodeFacts& facts, int i);

// The bytes of the values in the size they are stored in: for a number
// stored narrower or wider than its format (float16), not the format's
// (HSIZE_UNDEF where they do not fit 64 bits).
hsize_t storedValueBytes(const QV_NodeFacts& facts);

void appendExtents(std::string* out, const hsize_t* extents, int n, const char* separator);

// Appends the number in decimal.
void appendDecimal(std::string* out, unsigned long long number);

}  // namespace qvshow

#endif
