/*
 * Turns the enum values and numbers of a node's facts into listing words, dimension text, a
 * deflate level and a stored byte count. The functions keep no state: the append functions add to
 * the caller's string, and dimsText builds on appendExtents, which builds on appendDecimal.
 */
#include "qvshow/fact_words.h"

#include <charconv>

namespace qvshow {

const char* kindName(NodeKind kind) {
  switch (kind) {
    case GROUP_NODE:
      return "group";
    case DATASET_NODE:
      return "dataset";
    case ATTRIBUTE_NODE:
      return "attribute";
    case DATATYPE_NODE:
      return "datatype";
    default:
      return "unknown";
  }
}

const char* layoutName(int layout) {
  switch (layout) {
    case QV_LAYOUT_CONTIGUOUS:
      return "contiguous";
    case QV_LAYOUT_CHUNKED:
      return "chunked";
    case QV_LAYOUT_COMPACT:
      return "compact";
    case QV_LAYOUT_EXTERNAL:
      return "external";
    case QV_LAYOUT_VIRTUAL:
      return "virtual";
    default:
      return nullptr;
  }
}

const char* linkKindName(int kind) { return kind == QV_LINK_EXTERNAL ? "external" : "soft"; }

// The value count is tested before the first value is read. The index i is not checked, so it must
// name an existing filter.
int deflateLevel(const QV_NodeFacts& facts, int i) {
  if (facts.filters[i].id != H5Z_FILTER_DEFLATE || facts.filterValueCounts[i] < 1) return -1;
  return static_cast<int>(facts.filterValues[i][0]);
}

void appendDecimal(std::string* out, unsigned long long number) {
  // An unsigned 64-bit number has at most 20 digits, so 24 suffice; to_chars writes no terminating
  // null, hence the length taken from end.ptr.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  out->append(digits, static_cast<std::size_t>(end.ptr - digits));
}

void appendExtents(std::string* out, const hsize_t* extents, int n, const char* separator) {
  out->push_back('[');
  for (int i = 0; i < n; ++i) {
    if (i > 0) out->append(separator);
    appendDecimal(out, extents[i]);
  }
  out->push_back(']');
}

std::string dimsText(const QV_NodeFacts& facts) {
  // With rank 0, appendExtents would give "[]".
  if (facts.rank == 0) return "[0]";
  std::string text;
  appendExtents(&text, facts.dims, facts.rank, ",");
  return text;
}

// The bytes of the values in the size they are stored in: for a number
// stored narrower or wider than its format (float16), not the format's.
hsize_t storedValueBytes(const QV_NodeFacts& facts) {
  bool number = facts.typeClass == H5T_INTEGER || facts.typeClass == H5T_FLOAT;
  // Equal sizes need no conversion, a zero size cannot divide, and HSIZE_UNDEF is a marker, not a
  // count to scale.
  if (!number || facts.storedElementSize == facts.elementSize || facts.elementSize == 0 ||
      facts.bytes == HSIZE_UNDEF) {
    return facts.bytes;
  }
  // Dividing first gives the element count: 800 bytes of 4-byte elements stored in 2 bytes are 200
  // elements, so 400 bytes.
  return facts.bytes / facts.elementSize * facts.storedElementSize;
}

}  // namespace qvshow
