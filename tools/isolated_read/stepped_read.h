// A slab read with steps: only the kept values are handed over.
#ifndef QV_TOOLS_ISOLATED_READ_STEPPED_READ_H
#define QV_TOOLS_ISOLATED_READ_STEPPED_READ_H

#include <hdf5.h>

#include <cstddef>
#include <vector>

namespace isolatedread {

// How many values a covering extent keeps at a step.
inline hsize_t keptOf(hsize_t extent, hsize_t step) { return (extent - 1) / step + 1; }

// Reads every step[d]-th value of the slab (first, length) of the dataset
// called name (values of element bytes) into out, which holds the kept
// values (keptOf each extent) in C order: through covering slabs of runs
// of kept rows, each within budget bytes, read by the library in a buffer
// of this process and the kept values copied out. False when a read
// fails, or the buffer cannot be had.
bool readStepped(hid_t file, const char* name, const std::vector<hsize_t>& first,
                 const std::vector<hsize_t>& length, const std::vector<hsize_t>& step,
                 size_t element, char* out, size_t budget, size_t storedBudget);

}  // namespace isolatedread

#endif
