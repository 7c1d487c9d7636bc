// Runs makeNativeType on a stored type, keeping what it printed and checking
// that it leaves no handle open but its result.
#ifndef QV_TESTS_ACCESS_NATIVE_REDUCTION_H
#define QV_TESTS_ACCESS_NATIVE_REDUCTION_H

#include <gtest/gtest.h>

#include "access/access.h"
#include "access/handle.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"

namespace qvtest {

struct Reduced {
  qv::Handle type;  // the result, closed with the record
  Captured printed;
};

inline Reduced reduce(hid_t stored) {
  Reduced reduced;
  OpenObjects before;
  hid_t result = -1;
  reduced.printed = capture([&] { result = makeNativeType(stored); });
  reduced.type = qv::typeHandle(result);
  // HDF5 counts an open datatype among the objects of every file, too.
  const int kept = result >= 0 ? 1 : 0;
  EXPECT_EQ(openIdentifiers(), before.identifiers + kept);
  EXPECT_EQ(openFileObjects(), before.fileObjects + kept);
  return reduced;
}

}  // namespace qvtest

#endif
