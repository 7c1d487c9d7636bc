// One field of a scanned file fetched by name, with the messages the
// reading programs give for the step that fails.
#ifndef QV_TOOLS_LEFTOUT_NAMED_FIELD_H
#define QV_TOOLS_LEFTOUT_NAMED_FIELD_H

#include "nodes/nodes.h"
#include "read/read.h"

namespace qvtools {

// Marks the node called field in list (scanned from input), or the one its
// spelled-out name asks for (findFieldNode), fetches it and finds it.
// Refuses a name that means two things (reportNameClash). On failure prints
// the step's message ("Failed to select field
// '<field>' from file '<input>'", followed by program's line for the object
// the scan left out when that holds the field; "Failed to fetch data",
// after the lines naming a filter that cannot be decoded here where that
// is why;
// "Failed to get node '<field>' from inputfile") and returns nullptr.
// fetch fills the marked nodes: fetchMarkedNodeData, or describeMarkedNodes
// for a dataset whose values are streamed afterwards.
const QV_Node* fetchNamedField(const char* program, const char* input, QV_NodeList* list,
                               const char* field,
                               int (*fetch)(QV_NodeList*) = fetchMarkedNodeData);

// Prints, when field is the full name both of an attribute and of a group,
// dataset or type of input, one line naming both and the names that ask for
// each, "'/time' in 'era.nc' is both an attribute of '/' and a dataset;
// '-f /time#dataset' asks for the dataset and '-f /#time' for the
// attribute". Returns whether it did.
bool reportNameClash(const char* input, const QV_NodeList* list, const char* field);

// Prints "Failed to fetch data", after the library's reasons for the failure
// (libraryReasons: a type class it does not read, values that lie in files
// outside the input's directory with the QV_FOREIGN_DATA hint, a damaged
// chunk) where it gave any, and after the lines naming the filter of
// field (in input) that cannot be decoded here where that is why. The
// whole-node fetch names it itself while verbose (libraryNamesFilter);
// slab and streamed reads leave it to this.
void reportFailedFetch(const char* input, const char* field, bool libraryNamesFilter);

}  // namespace qvtools

#endif
