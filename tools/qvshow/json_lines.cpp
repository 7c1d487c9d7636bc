/*
 * Builds the JSON Lines records for nodes, links and left-out objects by appending to a caller's
 * string. Each of the three public functions starts with appendStart, which opens the object and
 * writes its name and kind, then adds its own keys and closes the object with a brace and a
 * newline. Every later key brings its own leading comma, so appendStart has to come first and
 * optional keys can be left out freely. Text goes through appendJsonString, while numbers and
 * ready-made JSON are copied as they are.
 */
#include "qvshow/json_lines.h"

#include <cstring>

#include "qvshow/fact_words.h"
#include "qvshow/text_escapes.h"

namespace qvshow {
namespace {

// Appends ', "key": ' at once, its length known when compiled.
template <std::size_t N>
void appendKey(std::string* out, const char (&key)[N]) {
  // N counts the literal's terminating zero, so it is taken off. For "kind" N is 5, the key is 4
  // bytes and the buffer 10: three before the key and three after it. The key is copied without
  // escaping, so it must need none.
  constexpr std::size_t kKeyLength = N - 1;
  char text[kKeyLength + 6] = {',', ' ', '"'};
  std::memcpy(text + 3, key, kKeyLength);
  std::memcpy(text + 3 + kKeyLength, "\": ", 3);
  out->append(text, sizeof text);
}

void appendText(std::string* out, const char* text) {
  if (text == nullptr) {
    out->append("null");
  } else {
    appendJsonString(out, text, std::strlen(text));
  }
}

void appendCount(std::string* out, hsize_t count) {
  // HSIZE_UNDEF marks a size that is not known; printed as a number it would pass for a huge real
  // count.
  if (count == HSIZE_UNDEF) {
    out->append("null");
  } else {
    appendDecimal(out, count);
  }
}

// A number as JSON has it; the values JSON has no number for as strings.
void appendNumberText(std::string* out, const char* text, std::size_t length) {
  // Looks past a minus sign, so "-inf" is recognised by its 'i' and quoted, while "-2.5" is copied
  // bare.
  char first = text[text[0] == '-' ? 1 : 0];
  if (first == 'n' || first == 'i') {
    appendJsonString(out, text, length);
  } else {
    out->append(text, length);
  }
}

void appendNumber(std::string* out, const QV_NodeFacts& facts) {
  appendNumberText(out, facts.value, facts.valueLength);
}

// The scales of each dimension, from dimensionScaleNames' lines: a list of
// names for each dimension; null when none is attached.
void appendScales(std::string* out, const char* names) {
  if (names == nullptr) {
    out->append("null");
    return;
  }
  out->push_back('[');
  const char* line = names;
  // Lines stand for dimensions and tabs separate the names in one. "x\ty\n\nz\n" becomes [["x",
  // "y"], [], ["z"]]; an empty line still yields a list, which keeps positions matched to
  // dimensions.
  for (bool first = true; *line != '\0'; first = false) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    if (!first) out->append(", ");
    out->push_back('[');
    for (const char* name = line; name < end;) {
      const char* stop = static_cast<const char*>(std::memchr(name, '\t', end - name));
      if (stop == nullptr) stop = end;
      if (name != line) out->append(", ");
      appendJsonString(out, name, static_cast<std::size_t>(stop - name));
      name = stop == end ? end : stop + 1;
    }
    out->push_back(']');
    // Steps over a newline only if there is one; an unterminated last line leaves the pointer on
    // the terminating zero, which ends the loop.
    line = *end == '\n' ? end + 1 : end;
  }
  out->push_back(']');
}

void appendFilters(std::string* out, const QV_NodeFacts& facts) {
  out->push_back('[');
  for (int i = 0; i < facts.filterCount; ++i) {
    const QV_FilterFact& filter = facts.filters[i];
    if (i > 0) out->append(", ");
    out->append("{\"id\": " + std::to_string(filter.id) + ", \"name\": ");
    appendText(out, filter.name);
    out->append(filter.readable ? ", \"readable\": true" : ", \"readable\": false");
    out->append(", \"cd_values\": [");
    for (int v = 0; v < facts.filterValueCounts[i]; ++v) {
      if (v > 0) out->append(", ");
      out->append(std::to_string(facts.filterValues[i][v]));
    }
    out->push_back(']');
    // A negative level means there is none to report, and the key is then left out rather than
    // written as null.
    int level = deflateLevel(facts, i);
    if (level >= 0) out->append(", \"level\": " + std::to_string(level));
    out->push_back('}');
  }
  out->push_back(']');
}

void appendDatasetFacts(std::string* out, const QV_NodeFacts& facts) {
  // Without a description only these four keys appear, all null; "maxdims", "fill_value" and
  // "dimension_scales" are absent.
  if (!facts.described) {
    out->append(", \"layout\": null, \"chunks\": null, \"filters\": null, \"stored_bytes\": null");
    return;
  }
  appendKey(out, "layout");
  appendText(out, layoutName(facts.layout));
  appendKey(out, "chunks");
  if (facts.chunkRank == 0) {
    out->append("null");
  } else {
    appendExtents(out, facts.chunks, facts.chunkRank, ", ");
  }
  appendKey(out, "filters");
  appendFilters(out, facts);
  appendKey(out, "stored_bytes");
  appendCount(out, facts.storedBytes);
  appendKey(out, "maxdims");
  if (facts.rank == 0) {
    out->append("null");
  } else {
    out->push_back('[');
    for (int i = 0; i < facts.rank; ++i) {
      if (i > 0) out->append(", ");
      // H5S_UNLIMITED is a sentinel, not an extent, so limits of unlimited and 30 are written as
      // [-1, 30].
      if (facts.maxDims[i] == H5S_UNLIMITED) {
        out->append("-1");
      } else {
        appendDecimal(out, facts.maxDims[i]);
      }
    }
    out->push_back(']');
  }
  appendKey(out, "fill_value");
  // An empty text stands for no fill value to show. Any other goes through the number rule, so a
  // NaN fill comes out as a string.
  if (facts.fillValue[0] == '\0') {
    out->append("null");
  } else {
    appendNumberText(out, facts.fillValue, std::strlen(facts.fillValue));
  }
  appendKey(out, "dimension_scales");
  appendScales(out, facts.scaleNames);
}

// Adds "value" only for a number or a complete string. A string that was cut short gets no key at
// all, so a reader never takes a part for the whole.
void appendAttributeValue(std::string* out, const QV_NodeFacts& facts) {
  if (facts.valueKind == QV_VALUE_NUMBER) {
    appendKey(out, "value");
    appendNumber(out, facts);
  } else if (facts.valueKind == QV_VALUE_STRING && facts.valueWhole) {
    appendKey(out, "value");
    appendJsonString(out, facts.value, facts.valueLength);
  }
}

void appendStart(std::string* out, const char* name, const char* kind) {
  out->append("{\"name\": ");
  std::size_t length = std::strlen(name);
  appendJsonString(out, name, length);
  // A name that is not UTF-8 has its exact bytes beside it: JSON readers
  // take the \u00XX escapes of its odd bytes for characters.
  if (!isUtf8(name, length)) {
    appendKey(out, "name_bytes");
    out->push_back('"');
    appendBase64(out, name, length);
    out->push_back('"');
  }
  appendKey(out, "kind");
  appendText(out, kind);
}

// The attribute's owner and own name, beside the node's full name.
void appendAttributeNames(std::string* out, const QV_Node& node, const QV_NodeFacts& facts) {
  if (facts.attributeName == nullptr) return;
  std::size_t full = std::strlen(node.name);
  std::size_t own = std::strlen(facts.attributeName);
  // The node's name is taken to be the owner, a slash and the attribute's own name. For
  // "/grp/units" the lengths are 10 and 5, which leaves 4 for "/grp"; for "/units" nothing is left
  // and the owner is the root. This check keeps the unsigned subtraction below from wrapping.
  if (own + 1 > full) return;
  std::size_t ownerLength = full - own - 1;
  appendKey(out, "owner");
  if (ownerLength == 0) {
    out->append("\"/\"");
  } else {
    appendJsonString(out, node.name, ownerLength);
  }
  appendKey(out, "attribute");
  appendJsonString(out, facts.attributeName, own);
}

const char* reasonName(int reason) {
  switch (reason) {
    case QV_LEFT_OUT_SHARED_NAME:
      return "name clash";
    case QV_LEFT_OUT_LONG_NAME:
      return "long name";
    case QV_LEFT_OUT_NO_PARENT:
      return "no parent";
    case QV_LEFT_OUT_NO_MEMORY:
      return "no memory";
    case QV_LEFT_OUT_UNREADABLE:
      return "unreadable";
    case QV_LEFT_OUT_READ_IN_PART:
      return "read in part";
    default:
      return "unknown";
  }
}

}  // namespace

void appendJsonLine(std::string* out, const QV_Node& node, const QV_NodeFacts& facts) {
  appendStart(out, node.name, kindName(node.kind));
  if (node.kind == DATASET_NODE || node.kind == ATTRIBUTE_NODE) {
    bool described = facts.described != 0;
    appendKey(out, "format");
    appendText(out, described && facts.format[0] != '\0' ? facts.format : nullptr);
    appendKey(out, "dims");
    // "dims" and "shape" differ only for scalars and empty dataspaces: [0] means a scalar here but
    // an empty dataspace under "shape", so the two branches cannot be merged.
    if (!described || facts.empty) {
      out->append("null");
    } else if (facts.rank == 0) {
      out->append("[0]");
    } else {
      appendExtents(out, facts.dims, facts.rank, ", ");
    }
    appendKey(out, "bytes");
    appendCount(out, described ? facts.bytes : HSIZE_UNDEF);
    appendKey(out, "shape");
    if (!described) {
      out->append("null");
    } else if (facts.empty) {
      out->append("[0]");
    } else {
      appendExtents(out, facts.dims, facts.rank, ", ");
    }
    if (node.kind == DATASET_NODE) appendDatasetFacts(out, facts);
    if (node.kind == ATTRIBUTE_NODE) {
      appendAttributeValue(out, facts);
      appendAttributeNames(out, node, facts);
    }
  }
  if (node.kind == DATASET_NODE || node.kind == ATTRIBUTE_NODE || node.kind == DATATYPE_NODE) {
    appendKey(out, "type");
    // The type is spliced in unquoted, so typeJson must already be one complete JSON value without
    // a line break.
    out->append(facts.typeJson != nullptr ? facts.typeJson : "null");
  }
  if (facts.aliasOf != nullptr) {
    appendKey(out, "alias_of");
    appendText(out, facts.aliasOf);
  }
  out->append("}\n");
}

void appendJsonLink(std::string* out, const char* name, const QV_LinkFact& link) {
  appendStart(out, name, "link");
  appendKey(out, "link");
  appendText(out, linkKindName(link.kind));
  appendKey(out, "target");
  appendText(out, link.target);
  if (link.kind == QV_LINK_EXTERNAL) {
    appendKey(out, "file");
    appendText(out, link.file);
  }
  out->append("}\n");
}

void appendJsonLeftOut(std::string* out, const QV_LeftOut& object) {
  appendStart(out, object.name, kindName(object.kind));
  out->append(", \"left_out\": true");
  appendKey(out, "reason");
  appendText(out, reasonName(object.reason));
  if (object.reason == QV_LEFT_OUT_SHARED_NAME) {
    appendKey(out, "listed_kind");
    appendText(out, kindName(object.listedKind));
  }
  out->append("}\n");
}

}  // namespace qvshow
