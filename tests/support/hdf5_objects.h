// Counting the HDF5 objects that are open, to show a call leaves none behind.
#ifndef QV_TESTS_HDF5_OBJECTS_H
#define QV_TESTS_HDF5_OBJECTS_H

#include <hdf5.h>

namespace qvtest {

// Open files, groups, datasets, attributes and named types of all files.
ssize_t openFileObjects();

// Open datatypes (transient ones included), dataspaces and property lists.
long openIdentifiers();

// Snapshot of both counts; same() tells whether nothing was left open since.
struct OpenObjects {
  ssize_t fileObjects = openFileObjects();
  long identifiers = openIdentifiers();
  bool same() const;
};

}  // namespace qvtest

#endif
