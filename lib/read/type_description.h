/* Internal: a stored datatype described whole, for listings. */
#ifndef QV_READ_TYPE_DESCRIPTION_H
#define QV_READ_TYPE_DESCRIPTION_H

#include <hdf5.h>

#include <string>

namespace qv {

/* Sets json to the type's JSON object and text to its short form, as
   describeDatatype gives them (read.h). */
void describeStoredType(hid_t type, std::string* json, std::string* text);

}  // namespace qv

#endif
