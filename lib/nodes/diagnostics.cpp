// Printing a node list and a compound description for inspection.
#include <cstdio>

#include "access/messages.h"
#include "nodes/nodes.h"

namespace {
// Prints node lists and compound descriptions to standard output for inspection. The kind texts
// carry their own line end, so the format string that uses them has none.
const char* kindText(NodeKind kind) {
  switch (kind) {
    case ATTRIBUTE_NODE:
      return "an attribute\n";
    case GROUP_NODE:
      return "a group\n";
    case DATASET_NODE:
      return "a dataset\n";
    case DATATYPE_NODE:
      return "a datatype\n";
    default:
      return "UNDEFINED\n";
  }
}
}  // namespace

extern "C" {

// Takes a null list silently, but the entries below nodeCount must not be null, as each one is
// read.
void printNodeKind(const QV_NodeList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    std::printf("Name %s is %s", node->name, kindText(node->kind));
  }
  std::fflush(stdout);
}

void dumpCompoundDescription(const CompoundTypeDescription* description) {
  if (description == nullptr) {
    qv::verboseMessage("Can not scan NULL list\n");
    return;
  }
  std::printf("COMPOUND TYPE: '%s'\n", description->typeName);
  for (int i = 0; i < description->attributeCount; ++i) {
    const CompoundTypeAttribute* member = description->attributes[i];
    std::printf("ATTRIBUTE '%s' format '%s' with rank '%d'\n", member->attrName, member->format,
                member->ndims);
  }
  // Flushed so that the text is handed on before the caller continues, even when standard output
  // is buffered.
  std::fflush(stdout);
}

}  // extern "C"
