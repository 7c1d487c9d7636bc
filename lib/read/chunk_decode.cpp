// Undoing one filter on one stored chunk's bytes, for callers that read the
// bytes themselves (the Python package's zarr codecs).
#include <cstring>
#include <vector>

#include "codec/filter_pipeline.h"
#include "read/filter_plan.h"
#include "read/read.h"

// Runs a pipeline of a single step over the stored bytes and returns chunkBytes, or -1 on failure.
// values may be null only when valueCount is 0.
extern "C" long long decodeFilteredChunk(int filterId, const unsigned* values,
                                         size_t valueCount, size_t elementSize,
                                         const void* stored, size_t storedBytes, void* chunk,
                                         size_t chunkBytes) {
  if (stored == nullptr || chunk == nullptr || (values == nullptr && valueCount > 0)) return -1;
  // The vector's allocation can throw, and an exception must not leave a function with C linkage,
  // so it becomes -1 too.
  try {
    std::vector<qv::codec::FilterStep> steps(1);
    if (!qv::filterStepOf(filterId, values, valueCount, elementSize, &steps[0]) ||
        !qv::codec::pipelineDecodable(steps)) {
      return -1;
    }
    qv::codec::PipelineScratch scratch;
    bool damaged = false;
    const unsigned char* decoded =
        qv::codec::decodePipeline(steps, 0, static_cast<const unsigned char*>(stored), storedBytes,
                                  static_cast<unsigned char*>(chunk), chunkBytes, &scratch,
                                  &damaged);
    if (decoded == nullptr) return -1;
    // The decoded bytes may lie somewhere other than chunk, so they are moved there; memmove also
    // allows the two to overlap.
    if (decoded != chunk) std::memmove(chunk, decoded, chunkBytes);
    return static_cast<long long>(chunkBytes);
  } catch (...) {
    return -1;
  }
}
