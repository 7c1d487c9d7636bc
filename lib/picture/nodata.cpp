/*
 * Finds a field's no-data value, from a given word or from its attributes, and puts it into words.
 * Both sources fill the same NoData, and fromAttribute tells them apart. The word is kept beside
 * its long double value because noDataAs reads it again in a floating-point field's own type.
 */
#include "picture/picture.h"

#include <cstdio>

#include "picture/field_attributes.h"

namespace qv::picture {

namespace {

// In order of preference: the search stops at the first that yields a number.
const char* const kAttributeNames[] = {"_FillValue", "missing_value", "nodata"};

// Takes the value of the field's attribute of that name, when it has one
// that is a numeric scalar.
bool takeAttribute(QV_NodeList* list, const QV_Node& field, const char* name, NoData* noData) {
  const QV_Node* attribute = fetchedAttribute(list, field, name);
  ElementType type;
  long double value = 0;
  // noData is untouched until both checks pass, so a failed try leaves it absent for the next
  // name.
  if (attribute == nullptr || !oneNumber(*attribute, &type, &value)) return false;
  noData->present = true;
  noData->fromAttribute = true;
  noData->attributeType = type;
  noData->attributeName = name;
  noData->value = value;
  return true;
}

}  // namespace

bool noDataFromWord(const std::string& word, NoData* noData) {
  char* end = nullptr;
  long double value = std::strtold(word.c_str(), &end);
  // strtold leaves end at the terminating zero of an empty word, so that case needs its own test.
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
    // For an Int16 field the word -9999.0 prints as -9999, while 1.5, which the type cannot hold,
    // stays as given.
    if (noDataAs(noData, &value)) return numberText(fieldType, static_cast<long double>(value));
    return noData.fromAttribute ? numberText(noData.attributeType, noData.value) : noData.word;
  });
  if (noData.fromAttribute) text += " (" + noData.attributeName + ")";
  return text;
}

}  // namespace qv::picture
