// The dimension scales attached to a dataset, by name: its DIMENSION_LIST
// attribute holds, for each dimension, a variable-length sequence of object
// references to the scales.
#include <hdf5.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "read/read.h"

namespace {

constexpr const char* kDimensionList = "DIMENSION_LIST";

// The full name HDF5 gives the object reference leads to in file, or "".
std::string referencedName(hid_t file, const hobj_ref_t* reference) {
  qv::Handle object(qv::openReferencedObject(file, reference), H5Oclose);
  if (!object) return std::string();
  ssize_t length = H5Iget_name(object.get(), nullptr, 0);
  if (length <= 0) return std::string();
  std::string name(static_cast<std::size_t>(length) + 1, '\0');
  if (H5Iget_name(object.get(), &name[0], name.size()) < 0) return std::string();
  name.resize(static_cast<std::size_t>(length));
  return name;
}

// The scales' names of every dimension, as dimensionScaleNames writes them;
// false when the attribute cannot be read.
bool scaleText(hid_t file, const char* datasetName, std::string* text) {
  htri_t present = H5Aexists_by_name(file, datasetName, kDimensionList, H5P_DEFAULT);
  if (present <= 0) return present == 0;
  qv::Handle attribute = qv::attributeHandle(
      H5Aopen_by_name(file, datasetName, kDimensionList, H5P_DEFAULT, H5P_DEFAULT));
  if (!attribute) return false;
  qv::Handle space = qv::spaceHandle(H5Aget_space(attribute.get()));
  qv::Handle memoryType = qv::typeHandle(H5Tvlen_create(H5T_STD_REF_OBJ));
  if (!space || !memoryType) return false;
  hssize_t dimensions = H5Sget_simple_extent_npoints(space.get());
  if (dimensions < 0) return false;
  std::vector<hvl_t> lists(static_cast<std::size_t>(dimensions));
  if (H5Aread(attribute.get(), memoryType.get(), lists.data()) < 0) return false;
  for (const hvl_t& list : lists) {
    const hobj_ref_t* references = static_cast<const hobj_ref_t*>(list.p);
    for (std::size_t i = 0; i < list.len; ++i) {
      if (i > 0) text->push_back('\t');
      text->append(referencedName(file, &references[i]));
    }
    text->push_back('\n');
  }
  qv::reclaimVariableData(memoryType.get(), space.get(), lists.data());
  return true;
}

}  // namespace

extern "C" long dimensionScaleNames(hid_t file, const char* datasetName, char* names,
                                    size_t size) {
  if (datasetName == nullptr) return -1;
  qv::QuietProbe quiet;
  std::string text;
  try {
    if (!scaleText(file, datasetName, &text)) return -1;
  } catch (...) {
    return -1;
  }
  if (text.empty()) return 0;
  if (names != nullptr && size > text.size()) std::memcpy(names, text.c_str(), text.size() + 1);
  return static_cast<long>(text.size() + 1);
}
