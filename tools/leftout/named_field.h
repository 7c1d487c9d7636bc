// One field of a scanned file fetched by name, with the messages the
// reading programs give for the step that fails.
#ifndef QV_TOOLS_LEFTOUT_NAMED_FIELD_H
#define QV_TOOLS_LEFTOUT_NAMED_FIELD_H

#include "nodes/nodes.h"
#include "read/read.h"

namespace qvtools {

// Marks the node called field in list (scanned from input), fetches it and
// finds it. On failure prints the step's message ("Failed to select field
// '<field>' from file '<input>'", followed by program's line for the object
// the scan left out when that holds the field; "Failed to fetch data";
// "Failed to get node '<field>' from inputfile") and returns nullptr.
// fetch fills the marked nodes: fetchMarkedNodeData, or describeMarkedNodes
// for a dataset whose values are streamed afterwards.
const QV_Node* fetchNamedField(const char* program, const char* input, QV_NodeList* list,
                               const char* field,
                               int (*fetch)(QV_NodeList*) = fetchMarkedNodeData);

}  // namespace qvtools

#endif
