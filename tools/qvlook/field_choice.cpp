/*
 * Turns a node and its leading indices into one plane of values. The checks come first, because
 * the offset arithmetic at the end relies on the rank and the indices having passed them. The
 * result is a start and count per dimension for reading from the file, plus a pointer when the
 * values are already in memory.
 */
#include "qvlook/field_choice.h"

#include <cinttypes>
#include <cstdio>

namespace qvlook {

bool chooseFieldPlane(const QV_Node& node, const std::vector<std::uint64_t>& index,
                      const std::string& indexText, FieldPlane* plane) {
  if (node.kind != DATASET_NODE && node.kind != ATTRIBUTE_NODE) {
    std::fputs("Specified field was not a dataset or attribute.\n", stderr);
    return false;
  }
  if (!elementTypeOf(node.typeId, &plane->type)) {
    std::fprintf(stderr, "Specified field '%s' is not numeric (its format is %s).\n", node.name,
                 node.format);
    return false;
  }
  if (node.ndims < 2 || node.ndims > 4) {
    std::fprintf(stderr, "Specified field '%s' has rank %d; a picture needs rank 2, 3 or 4.\n",
                 node.name, node.ndims);
    return false;
  }
  const int leading = node.ndims - 2;
  if (!index.empty() && index.size() != static_cast<std::size_t>(leading)) {
    std::fprintf(stderr, "The plane '%s' has %zu indices; '%s' has rank %d and needs %d.\n",
                 indexText.c_str(), index.size(), node.name, node.ndims, leading);
    return false;
  }
  for (int i = 0; i < node.ndims; ++i) {
    plane->start[i] = i < leading && !index.empty() ? index[static_cast<std::size_t>(i)] : 0;
    plane->count[i] = i < leading ? 1 : node.dims[i];
  }
  plane->description = qv::picture::planeDescription(node, plane->start);
  // Tested before the index range, so that a field with an extent of 0 is reported as empty and
  // not as a plane out of bounds.
  for (int i = 0; i < node.ndims; ++i) {
    if (node.dims[i] == 0) {
      std::fprintf(stderr, "Specified field '%s' holds no values (%s).\n", node.name,
                   plane->description.c_str());
      return false;
    }
  }
  for (int i = 0; i < leading; ++i) {
    if (plane->start[i] >= node.dims[i]) {
      std::fprintf(stderr, "The plane '%s' lies outside the extents of '%s'.\n",
                   indexText.c_str(), node.name);
      return false;
    }
  }
  plane->rows = node.dims[node.ndims - 2];
  plane->cols = node.dims[node.ndims - 1];
  if (node.data != nullptr) {
    // The planes before this one, in the fetched buffer.
    std::uint64_t before = 0;
    // Row-major order, the last index running fastest: with extents 3 x 4 x 10 x 20 and start 2, 1
    // this gives 2, then 2 x 4 + 1 = 9 planes, so the data begins 1800 elements in.
    for (int i = 0; i < leading; ++i) before = before * node.dims[i] + plane->start[i];
    plane->data = static_cast<const unsigned char*>(node.data) +
                  before * plane->rows * plane->cols * H5Tget_size(node.typeId);
  }
  return true;
}

}  // namespace qvlook
