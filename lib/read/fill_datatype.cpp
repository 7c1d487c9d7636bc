// Filling a datatype node: a description of the committed type as stored,
// named after the node and carrying the type's object number.
#include "access/handle.h"
#include "access/messages.h"
#include "nodes/node_fields.h"
#include "read/node_value.h"
#include "read/read.h"

extern "C" int fillDatatypeNode(hid_t file, QV_Node* node) {
  if (node == nullptr) return 0;
  qv::Handle type = qv::typeHandle(H5Topen2(file, node->name, H5P_DEFAULT));
  if (!type) return 0;
  CompoundTypeDescription* description = describeCompoundType(type.get());
  if (description == nullptr) {
    qv::verboseMessage("Failed to create datatype nodelist\n");
    return 0;
  }
  qv::copyField(description->typeName, sizeof description->typeName, node->name);
  qv::committedTypeNumber(type.get(), description->objno);
  destroyCompoundTypeDescription(node->compoundDescription);
  node->compoundDescription = description;
  node->mark = MARK_NONE;
  return 1;
}
