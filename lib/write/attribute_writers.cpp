// Write primitives for attributes: scalar and simple (array) attributes, by
// type handle or by format name.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "write/format_type.h"
#include "write/write.h"

namespace {

// The three messages of one attribute writer, one for each step that can fail.
struct AttributeMessages {
  const char* space;
  const char* create;
  const char* write;
};

constexpr AttributeMessages kScalarMessages = {
    "Failed to create scalar data space\n", "Failed to create scalar attribute\n",
    "Failed to write scalar data to file\n"};
constexpr AttributeMessages kSimpleMessages = {
    "Failed to create simple dataspace for attribute\n", "Failed to create simple attribute\n",
    "Failed to write simple data attribute to file\n"};

// Creates the attribute name on location with the dataspace space (a new
// handle, owned here) and writes value through type. 0 or -1.
int writeAttribute(hid_t location, hid_t type, const char* name, hid_t space,
                   const void* value, const AttributeMessages& messages) {
  qv::Handle spaceOwner = qv::spaceHandle(space);
  if (!spaceOwner) {
    qv::verboseMessage("%s", messages.space);
    return -1;
  }
  qv::Handle attribute = qv::attributeHandle(
      H5Acreate2(location, name, type, spaceOwner.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (!attribute) {
    qv::verboseMessage("%s", messages.create);
    return -1;
  }
  if (H5Awrite(attribute.get(), type, value) < 0) {
    qv::verboseMessage("%s", messages.write);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int writeScalarAttribute(hid_t location, hid_t type, const char* name, const void* value) {
  return writeAttribute(location, type, name, H5Screate(H5S_SCALAR), value, kScalarMessages);
}

int writeSimpleAttribute(hid_t location, hid_t type, const char* name, int ndims,
                         const hsize_t* extents, const void* values) {
  return writeAttribute(location, type, name, H5Screate_simple(ndims, extents, nullptr), values,
                        kSimpleMessages);
}

int writeScalarAttributeByFormat(hid_t location, const char* format, const char* name,
                                 const void* value) {
  return qv::withFormatType<int>(format, [&](hid_t type) {
    return writeScalarAttribute(location, type, name, value);
  });
}

int writeSimpleAttributeByFormat(hid_t location, const char* format, const char* name,
                                 int ndims, const hsize_t* extents, const void* values) {
  return qv::withFormatType<int>(format, [&](hid_t type) {
    return writeSimpleAttribute(location, type, name, ndims, extents, values);
  });
}

}  // extern "C"
