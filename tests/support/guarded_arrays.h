// Arrays made with new[] in a test program that links guarded_arrays.cpp
// get a guard band after their last byte, checked when they are deleted, so
// that a write past the end of such an array fails an assertion on the
// count below instead of corrupting the heap (or passing unseen).
#ifndef QV_TESTS_GUARDED_ARRAYS_H
#define QV_TESTS_GUARDED_ARRAYS_H

#include <cstddef>

namespace qvtest {

// Bytes of the guard band: writes past an array's end by up to this many
// bytes land in it.
constexpr std::size_t kArrayGuardBytes = std::size_t{1} << 16;

// Arrays deleted so far whose guard band had been written to.
long arrayOverruns();

}  // namespace qvtest

#endif
