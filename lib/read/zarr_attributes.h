/* Internal: an object's attributes as zarr's .zattrs holds them. */
#ifndef QV_READ_ZARR_ATTRIBUTES_H
#define QV_READ_ZARR_ATTRIBUTES_H

#include <hdf5.h>

#include <string>

namespace qv {

/* The JSON object of the attributes of object that have a JSON form
   (numbers, booleans and strings, alone or in arrays of at most 65,536
   elements as nested lists), followed by extra (further "name": value
   pairs, or ""). The attributes HDF5's dimension scales and netCDF-4 keep
   for themselves are not given. May throw std::bad_alloc. */
std::string zarrAttributes(hid_t object, const std::string& extra);
/* The same, with the object's creation property list at hand. */
std::string zarrAttributes(hid_t object, hid_t createPlist, const std::string& extra);

}  // namespace qv

#endif
