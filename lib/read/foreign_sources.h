/* Internal: where the values of a dataset come from. HDF5 lets a dataset
   keep its raw data in other files (external storage) or draw it from
   datasets of other files (virtual datasets), by names written inside the
   file; the fetch reads such sources only where they lie in the directory
   of the HDF5 file itself or below it. */
#ifndef QV_READ_FOREIGN_SOURCES_H
#define QV_READ_FOREIGN_SOURCES_H

#include <hdf5.h>

#include <string>
#include <vector>

#include "access/handle.h"

namespace qv {

/* Opens the dataset called name in file for reading its values, so that
   relative names of its external files and virtual sources resolve from
   the directory of the file (not the current one). An empty handle when it
   cannot be opened. */
Handle openDatasetForValues(hid_t file, const char* name);

/* Whether every file the values of dataset (called name in file) would be
   read from lies in the directory of file or below it, once symbolic links
   are followed: the external files, the virtual source files wherever HDF5
   would look for them, and so on through the sources' own sources. When
   not, prints why (verbose) and returns false. The environment variable
   QV_FOREIGN_DATA=allow makes it return true at once. */
bool valuesComeFromOwnDirectory(hid_t file, const char* name, hid_t dataset);

/* Appends to files the real paths of the files outside fileName that the
   check above lets the values of its datasets come from (every dataset
   reached by hard links from the root; external files and virtual source
   files, the latter also where HDF5 only tries them), so that a reader
   may be kept to those. Returns false when the file cannot be opened or
   not every member could be walked. */
bool acceptedSourceFiles(const char* fileName, std::vector<std::string>* files);

/* Sets a function the check above calls first for a dataset whose values
   may come from other files (external storage, or a virtual dataset),
   before it looks at them; nullptr for none. A reader started without
   leave to read any other file ends there, to be started again with it. */
void setOnValuesFromOtherFiles(void (*call)());

}  // namespace qv

#endif
