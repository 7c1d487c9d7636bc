// Outputs made by a parent for a child that writes them: the parent makes
// each output's temporary (or opens the device or pipe it names) before the
// child starts, the child writes through the descriptors it inherits and
// opens no file for writing, and the parent puts the outputs in place once
// the child has finished them and ended with success.
#ifndef QV_TOOLS_ATOMIC_OUTPUT_HANDED_OUTPUTS_H
#define QV_TOOLS_ATOMIC_OUTPUT_HANDED_OUTPUTS_H

#include <string>
#include <vector>

namespace qvtools {

// In the parent, before the child starts: prepares each output as
// PendingOutput::prepare does (a stream writes it), keeping the failure of
// one that cannot be prepared for the child to report.
void prepareForChild(const std::vector<std::string>& outputs);

// In the child: from now on PendingOutput::prepare of one of those outputs
// takes the parent's file (or its failure; any other output fails with
// EACCES), and commitOutputs finishes the files and asks the parent to put
// them in place, in its order. The parent's temporaries are no longer the
// child's to remove.
void writeAsChild();

// In the parent once the child has ended with success: puts in place the
// outputs the child asked for (none: nothing to do). False, with errno set,
// when they could not be put in place; the temporaries are gone either way.
bool commitForChild();

// In the parent once the child has ended: whether it finished its outputs
// and asked for them to be put in place.
bool commitAskedByChild();

// In the parent when the child failed: removes the temporaries.
void discardForChild();

class PendingOutput;

// For PendingOutput: whether this process is a child that writes its
// parent's outputs, and its request to put those of outputs in place (false
// with errno set when it cannot be made).
bool childWritesOutputs();
bool askParentToCommit(const std::vector<PendingOutput*>& outputs);

}  // namespace qvtools

#endif
