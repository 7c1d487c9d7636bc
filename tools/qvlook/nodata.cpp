/*
 * Finds the value that marks missing data, from a word of the command line or from an attribute of
 * the field, and words it for the summary. Both sources fill the same NoData, whose conversion to
 * the field's type is left to noDataAs. An attribute that fails a test leaves the record
 * untouched, so the search goes on with the next name.
 */
#include "qvlook/nodata.h"

#include <cstdio>

#include "read/read.h"

namespace qvlook {

namespace {

// The order is the precedence: the first usable one wins.
const char* const kAttributeNames[] = {"_FillValue", "missing_value", "nodata"};

// Rank 0 passes because the loop has nothing to check; extents 1 x 1 pass too.
bool holdsOneValue(const QV_Node& node) {
  for (int i = 0; i < node.ndims; ++i) {
    if (node.dims[i] != 1) return false;
  }
  return node.data != nullptr;
}

// Fetches the attribute of that name of the field, when the list has one,
// and takes its value when it is a numeric scalar.
bool takeAttribute(QV_NodeList* list, const QV_Node& field, const char* name, NoData* noData) {
  std::string fullName = std::string(field.name) + "/" + name;
  QV_Node* attribute = findNode(list, fullName.c_str());
  if (attribute == nullptr || attribute->kind != ATTRIBUTE_NODE) return false;
  if (!markNodeForFetch(list, fullName.c_str())) return false;
  if (!fetchMarkedNodeData(list)) {
    attribute->mark = MARK_NONE;  // not tried again by a later fetch
    return false;
  }
  ElementType type;
  if (!elementTypeOf(attribute->typeId, &type) || !holdsOneValue(*attribute)) return false;
  noData->present = true;
  noData->fromAttribute = true;
  noData->attributeType = type;
  noData->attributeName = name;
  noData->value = elementValue(type, attribute->data);
  return true;
}

}  // namespace

bool noDataFromWord(const std::string& word, NoData* noData) {
  char* end = nullptr;
  long double value = std::strtold(word.c_str(), &end);
  // An empty word needs its own test: strtold would stop at its terminator and look as if it had
  // read the whole.
  if (word.empty() || *end != '\0') {
    std::fprintf(stderr, "The no-data value '%s' is not a number.\n", word.c_str());
    return false;
  }
  *noData = NoData();
  noData->present = true;
  noData->word = word;
  noData->value = value;
  return true;
}

NoData noDataFromAttributes(QV_NodeList* list, const QV_Node& field) {
  NoData noData;
  if (field.kind != DATASET_NODE) return noData;
  for (const char* name : kAttributeNames) {
    if (takeAttribute(list, field, name, &noData)) break;
  }
  return noData;
}

std::string noDataText(const NoData& noData, ElementType fieldType) {
  if (!noData.present) return "none";
  std::string text = withElementType(fieldType, [&noData, fieldType](auto zero) {
    decltype(zero) value;
    // With an Int16 field, the word 1e3 prints as 1000, while 0.5 fits no integer and prints as
    // given.
    if (noDataAs(noData, &value)) return numberText(fieldType, static_cast<long double>(value));
    return noData.fromAttribute ? numberText(noData.attributeType, noData.value) : noData.word;
  });
  if (noData.fromAttribute) text += " (" + noData.attributeName + ")";
  return text;
}

}  // namespace qvlook
