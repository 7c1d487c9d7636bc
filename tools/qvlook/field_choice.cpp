#include "qvlook/field_choice.h"

#include <cinttypes>
#include <cstdio>

namespace qvlook {

namespace {

std::string describe(const QV_Node& node) {
  std::string text;
  for (int i = 0; i < node.ndims; ++i) {
    if (i > 0) text += " x ";
    text += std::to_string(node.dims[i]);
  }
  text += " ";
  text += node.format;
  if (node.ndims > 2) {
    text += ", plane [";
    for (int i = 0; i < node.ndims - 2; ++i) text += "0,";
    text += ":,:]";
  }
  return text;
}

}  // namespace

bool chooseFieldPlane(const QV_Node& node, FieldPlane* plane) {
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
  plane->description = describe(node);
  for (int i = 0; i < node.ndims; ++i) {
    if (node.dims[i] == 0 || node.data == nullptr) {
      std::fprintf(stderr, "Specified field '%s' holds no values (%s).\n", node.name,
                   plane->description.c_str());
      return false;
    }
  }
  plane->data = node.data;
  plane->rows = node.dims[node.ndims - 2];
  plane->cols = node.dims[node.ndims - 1];
  return true;
}

}  // namespace qvlook
