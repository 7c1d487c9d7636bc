/* Internal: the names a file or a dataset creation list gives for the files
   a dataset's values come from, read in full, and HDF5's expansion of
   virtual source names. Every function may throw std::bad_alloc. */
#ifndef QV_READ_SOURCE_NAMES_H
#define QV_READ_SOURCE_NAMES_H

#include <hdf5.h>

#include <cstddef>
#include <string>

namespace qv {

/* The name the file of object was opened by. */
bool fileNameOf(hid_t object, std::string* name);

/* The name of external file index of the creation list dcpl. */
bool externalFileNameAt(hid_t dcpl, unsigned index, std::string* name);

/* The source file and dataset names of mapping index of a virtual
   dataset's creation list, as written (before expansion). */
bool virtualSourceNamesAt(hid_t dcpl, std::size_t index, std::string* file,
                          std::string* dataset);

/* The name HDF5 makes of a virtual source name for a block: "%b" stands for
   the block number (and sets *numbered) and "%%" for '%'. False for any
   other '%', which makes a name HDF5 refuses. */
bool expandSourceName(const std::string& pattern, unsigned long long block, std::string* name,
                      bool* numbered);

}  // namespace qv

#endif
