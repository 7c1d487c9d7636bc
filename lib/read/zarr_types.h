/* Internal: a stored HDF5 type as zarr (format 2) describes it: its dtype,
   the extents a fixed array type adds after the dataset's, and fill values
   in zarr's JSON form. */
#ifndef QV_READ_ZARR_TYPES_H
#define QV_READ_ZARR_TYPES_H

#include <hdf5.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

struct ZarrType {
  enum class Kind { Integer, Float, Boolean, Bytes, Structured, VariableText };
  Kind kind = Kind::Integer;
  std::string dtype;              // the dtype as JSON ("<f8", "|S4", [[...]])
  std::vector<hsize_t> trailing;  // extents of a fixed array type, after the dataset's
  std::size_t size = 0;           // bytes of one element as stored (of the base type of an array)
  bool isSigned = false;
  bool bigEndian = false;
  bool utf8 = false;              // variable-length text in UTF-8 (else bytes)
  std::string enumMembers;        // an enumeration's members, as a JSON object, or ""
};

/* Describes the stored type. False, with *reason set, for what zarr cannot
   hold: references, opaque data, variable-length sequences, bit fields,
   compound types with gaps between their members, and types that cannot
   be read. */
bool describeZarrType(hid_t type, ZarrType* zarr, std::string* reason);

/* Appends the JSON fill value of one element whose stored bytes are given
   (size bytes): a number, true or false, the base64 text of strings and
   structures, or null for variable-length text. */
void appendZarrFill(const ZarrType& zarr, const unsigned char* bytes, std::string* out);

}  // namespace qv

#endif
