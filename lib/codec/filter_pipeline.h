// Internal: undoing a dataset's filter pipeline on one stored chunk, on a
// worker thread. The steps are listed in the order HDF5 applied them when
// writing; they are undone last first.
#ifndef QV_CODEC_FILTER_PIPELINE_H
#define QV_CODEC_FILTER_PIPELINE_H

#include <cstddef>
#include <memory>
#include <vector>

#include "codec/codec.h"

namespace qv::codec {

enum class Filter { Inflate, Unshuffle, Fletcher32, Lz4, Bitshuffle, Zstd, Blosc, Bzip2, Lzf, Szip };

struct FilterStep {
  Filter filter = Filter::Inflate;
  std::size_t elementSize = 0;      // of the shuffle
  BitshuffleParameters bitshuffle;  // of the bitshuffle filter
  SzipParameters szip;              // of the szip filter
};

// A worker thread's buffers for the steps between the stored bytes and the
// chunk, made when first needed and kept for the rest of the read.
class PipelineScratch {
 public:
  // One of two buffers of at least bytes (the same size at every call),
  // or nullptr when memory runs out.
  unsigned char* buffer(int which, std::size_t bytes);

 private:
  std::unique_ptr<unsigned char[]> buffers_[2];
};

// The most steps a pipeline may have (HDF5 allows 32).
constexpr std::size_t kMaxPipelineSteps = 32;

// Whether decodePipeline can undo the steps: no more than kMaxPipelineSteps,
// each with parameters its decoder takes (so that a chunk it then fails on
// is damaged), and no step that writes bytes applied after one that
// compressed (whose output size is known to no one), Fletcher-32 sums aside.
bool pipelineDecodable(const std::vector<FilterStep>& steps);

// Undoes the steps on stored[0, storedBytes), but for those whose bit
// (1 << index) is set in skipped, ending in target, which holds chunkBytes.
// Each step's output must have the size the steps before it gave (the
// chunk, with 4 bytes for every Fletcher-32 sum applied before it), and a
// sum is checked before its 4 bytes are taken off.
// Returns the decoded chunk (stored itself when no step writes bytes), or
// nullptr when a sum fails, a step fails or a size differs (*damaged is then
// set: the chunk is proved damaged) or a scratch buffer cannot be had
// (*damaged is cleared).
const unsigned char* decodePipeline(const std::vector<FilterStep>& steps, unsigned skipped,
                                    const unsigned char* stored, std::size_t storedBytes,
                                    unsigned char* target, std::size_t chunkBytes,
                                    PipelineScratch* scratch, bool* damaged);

}  // namespace qv::codec

#endif
