/*
 * Fetches single attributes of a field and reads them as one number or one text. Attributes are
 * looked up in the node list as the field's name, a slash and their own name. fetchedAttribute
 * comes first, because oneNumber and oneText return false for a node without data.
 */
#include "picture/field_attributes.h"

#include <cstring>

#include "read/read.h"

namespace qv::picture {

namespace {

// Rank 0 skips the loop and so counts as one value.
bool holdsOneValue(const QV_Node& node) {
  for (int i = 0; i < node.ndims; ++i) {
    if (node.dims[i] != 1) return false;
  }
  return node.data != nullptr;
}

}  // namespace

const QV_Node* fetchedAttribute(QV_NodeList* list, const QV_Node& field, const char* name) {
  std::string fullName = std::string(field.name) + "/" + name;
  QV_Node* attribute = findNode(list, fullName.c_str());
  if (attribute == nullptr || attribute->kind != ATTRIBUTE_NODE) return nullptr;
  if (!markNodeForFetch(list, fullName.c_str())) return nullptr;
  if (!fetchMarkedNodeData(list)) {
    attribute->mark = MARK_NONE;  // not tried again by a later fetch
    return nullptr;
  }
  return attribute;
}

bool oneNumber(const QV_Node& attribute, ElementType* type, long double* value) {
  if (!elementTypeOf(attribute.typeId, type) || !holdsOneValue(attribute)) return false;
  *value = elementValue(*type, attribute.data);
  return true;
}

bool oneText(const QV_Node& attribute, std::string* text) {
  if (std::strcmp(attribute.format, "string") != 0 || !holdsOneValue(attribute)) return false;
  // The text may fill its element with no zero byte, so strnlen stops at elementSize.
  const char* bytes = static_cast<const char*>(attribute.data);
  *text = std::string(bytes, strnlen(bytes, attribute.elementSize));
  return true;
}

}  // namespace qv::picture
