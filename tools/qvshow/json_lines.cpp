#include "qvshow/json_lines.h"

#include <cstring>

#include "qvshow/fact_words.h"
#include "qvshow/text_escapes.h"

namespace qvshow {
namespace {

void appendKey(std::string* out, const char* key) {
  out->append(", \"");
  out->append(key);
  out->append("\": ");
}

void appendText(std::string* out, const char* text) {
  if (text == nullptr) {
    out->append("null");
  } else {
    appendJsonString(out, text, std::strlen(text));
  }
}

void appendCount(std::string* out, hsize_t count) {
  out->append(count == HSIZE_UNDEF ? "null" : std::to_string(count));
}

// A number as JSON has it; the values JSON has no number for as strings.
void appendNumber(std::string* out, const QV_NodeFacts& facts) {
  char first = facts.value[facts.value[0] == '-' ? 1 : 0];
  if (first == 'n' || first == 'i') {
    appendJsonString(out, facts.value, facts.valueLength);
  } else {
    out->append(facts.value, facts.valueLength);
  }
}

void appendFilters(std::string* out, const QV_NodeFacts& facts) {
  out->push_back('[');
  for (int i = 0; i < facts.filterCount; ++i) {
    const QV_FilterFact& filter = facts.filters[i];
    if (i > 0) out->append(", ");
    out->append("{\"id\": " + std::to_string(filter.id) + ", \"name\": ");
    appendText(out, filter.name);
    out->append(filter.readable ? ", \"readable\": true}" : ", \"readable\": false}");
  }
  out->push_back(']');
}

void appendDatasetFacts(std::string* out, const QV_NodeFacts& facts) {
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
}

void appendAttributeValue(std::string* out, const QV_NodeFacts& facts) {
  if (facts.valueKind == QV_VALUE_NUMBER) {
    appendKey(out, "value");
    appendNumber(out, facts);
  } else if (facts.valueKind == QV_VALUE_STRING && facts.valueWhole) {
    appendKey(out, "value");
    appendJsonString(out, facts.value, facts.valueLength);
  }
}

void appendStart(std::string* out, const char* name, NodeKind kind) {
  out->append("{\"name\": ");
  appendJsonString(out, name, std::strlen(name));
  appendKey(out, "kind");
  appendText(out, kindName(kind));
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
  appendStart(out, node.name, node.kind);
  if (node.kind == DATASET_NODE || node.kind == ATTRIBUTE_NODE) {
    bool described = facts.described != 0;
    appendKey(out, "format");
    appendText(out, described && facts.format[0] != '\0' ? facts.format : nullptr);
    appendKey(out, "dims");
    if (!described || facts.empty) {
      out->append("null");
    } else if (facts.rank == 0) {
      out->append("[0]");
    } else {
      appendExtents(out, facts.dims, facts.rank, ", ");
    }
    appendKey(out, "bytes");
    appendCount(out, described ? facts.bytes : HSIZE_UNDEF);
    if (node.kind == DATASET_NODE) appendDatasetFacts(out, facts);
    if (node.kind == ATTRIBUTE_NODE) appendAttributeValue(out, facts);
  }
  if (node.kind == DATASET_NODE || node.kind == ATTRIBUTE_NODE || node.kind == DATATYPE_NODE) {
    appendKey(out, "type");
    out->append(facts.typeJson != nullptr ? facts.typeJson : "null");
  }
  out->append("}\n");
}

void appendJsonLeftOut(std::string* out, const QV_LeftOut& object) {
  appendStart(out, object.name, object.kind);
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
