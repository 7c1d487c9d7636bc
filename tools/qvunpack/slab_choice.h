// The slab qvunpack exports with -s START and -c COUNT: comma lists, one
// number a dimension. Each refusal prints what is wrong with the slab.
#ifndef QV_TOOLS_QVUNPACK_SLAB_CHOICE_H
#define QV_TOOLS_QVUNPACK_SLAB_CHOICE_H

#include <hdf5.h>

#include <optional>
#include <string>
#include <vector>

#include "fieldpair/fieldpair.h"
#include "nodes/nodes.h"

namespace qvunpack {

struct SlabChoice {
  std::optional<std::string> startText;  // -s
  std::optional<std::string> countText;  // -c
  std::vector<std::uint64_t> start;
  std::vector<std::uint64_t> count;

  bool asked() const { return startText || countText; }
};

// Reads the lists: every start 0 or more, every count 1 or more. False
// after a message when one is not such a list.
bool readSlabLists(SlabChoice* slab);

// Fits the slab to the node of extents shape: a dataset whose values are
// streamed, of as many dimensions as each list has numbers, the slab inside
// its extents. Without -s the slab starts at 0; without -c it runs to the
// end. Sets start and count for the stream. False after a message when it
// does not fit.
bool fitSlab(const QV_Node& node, const fieldpair::FieldShape& shape, SlabChoice* slab,
             hsize_t* start, hsize_t* count);

}  // namespace qvunpack

#endif
