/*
 * Checks a requested slab in two stages and turns it into start and count arrays. readSlabLists
 * parses the option texts into number vectors, and fitSlab then tests those against the node and
 * its extents, so it must run second. Both stop at the first problem, after a message on standard
 * error.
 */
#include "qvunpack/slab_choice.h"

#include <cstdio>

#include "options/number_list.h"

namespace qvunpack {

namespace {

// Whether the list given as option has one number a dimension of node.
bool rankFits(const char* option, const std::optional<std::string>& text,
              const std::vector<std::uint64_t>& numbers, const QV_Node& node, int rank) {
  // A list that was not given passes, because fitSlab fills in its defaults.
  if (!text || numbers.size() == static_cast<std::size_t>(rank)) return true;
  std::fprintf(stderr, "The slab %s '%s' has %zu numbers, but %s has %d dimensions\n", option,
               text->c_str(), numbers.size(), node.name, rank);
  return false;
}

}  // namespace

bool readSlabLists(SlabChoice* slab) {
  if (slab->startText && !qvtools::readNumberList(slab->startText->c_str(), 0, &slab->start)) {
    std::fprintf(stderr, "The slab start '%s' is not a list of numbers of 0 or more\n",
                 slab->startText->c_str());
    return false;
  }
  // The minimum of 1 keeps an empty slab from being asked for.
  if (slab->countText && !qvtools::readNumberList(slab->countText->c_str(), 1, &slab->count)) {
    std::fprintf(stderr, "The slab count '%s' is not a list of numbers of 1 or more\n",
                 slab->countText->c_str());
    return false;
  }
  return true;
}

bool fitSlab(const QV_Node& node, const fieldpair::FieldShape& shape, SlabChoice* slab,
             hsize_t* start, hsize_t* count) {
  if (node.kind != DATASET_NODE) {
    std::fprintf(stderr, "A slab can be exported of a dataset only; %s is an attribute\n",
                 node.name);
    return false;
  }
  if (node.data != nullptr) {
    std::fprintf(stderr, "A slab cannot be exported of %s, which holds variable-length strings\n",
                 node.name);
    return false;
  }
  // The loop below indexes both vectors by dimension, so their lengths must be settled first.
  if (!rankFits("start", slab->startText, slab->start, node, shape.rank) ||
      !rankFits("count", slab->countText, slab->count, node, shape.rank)) {
    return false;
  }
  // count must not be the array in shape itself: count[d] is written before dims[d] is read again
  // for the check.
  const hsize_t* dims = shape.dims;
  for (int d = 0; d < shape.rank; ++d) {
    start[d] = slab->startText ? slab->start[static_cast<std::size_t>(d)] : 0;
    // This also refuses a dimension of extent 0, even at the default start, and keeps dims[d] -
    // start[d] at 1 or more.
    if (start[d] >= dims[d]) {
      std::fprintf(stderr, "The slab starts outside the extents of %s in dimension %d\n",
                   node.name, d + 1);
      return false;
    }
    count[d] = slab->countText ? slab->count[static_cast<std::size_t>(d)] : dims[d] - start[d];
    // Comparing with the remainder avoids start + count, which could wrap round. With extent 10
    // and start 4, the default count is 6 and a count of 7 is refused.
    if (count[d] > dims[d] - start[d]) {
      std::fprintf(stderr, "The slab reaches past the extents of %s in dimension %d\n",
                   node.name, d + 1);
      return false;
    }
  }
  return true;
}

}  // namespace qvunpack
