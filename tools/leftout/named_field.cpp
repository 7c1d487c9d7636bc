/*
 * Takes one field through mark, fetch and find in that order, since fetch works on the marked
 * nodes; the first step that fails ends it. The node returned belongs to list, so it must not
 * outlive it.
 */
#include "leftout/named_field.h"

#include <cstdio>

#include "leftout/left_out.h"
#include "read/read.h"

namespace qvtools {

const QV_Node* fetchNamedField(const char* program, const char* input, QV_NodeList* list,
                               const char* field, int (*fetch)(QV_NodeList*)) {
  if (!markNodeForFetch(list, field)) {
    std::fprintf(stderr, "Failed to select field '%s' from file '%s'\n", field, input);
    reportLeftOutHolding(program, input, list, field);
    return nullptr;
  }
  if (!fetch(list)) {
    std::fputs("Failed to fetch data\n", stderr);
    return nullptr;
  }
  const QV_Node* node = findNode(list, field);
  if (node == nullptr) std::fprintf(stderr, "Failed to get node '%s' from inputfile\n", field);
  return node;
}

}  // namespace qvtools
