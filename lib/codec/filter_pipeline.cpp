// Undoing a filter pipeline on one stored chunk.
#include "codec/filter_pipeline.h"

#include <new>
#include <string>

#include "codec/damage.h"

namespace qv::codec {

unsigned char* PipelineScratch::buffer(int which, std::size_t bytes) {
  std::unique_ptr<unsigned char[]>& b = buffers_[which];
  if (!b) b.reset(new (std::nothrow) unsigned char[bytes > 0 ? bytes : 1]);
  return b.get();
}

namespace {

// Undoes one step that writes bytes, from in[0, inBytes) into out, which
// must come to exactly outBytes.
bool undo(const FilterStep& step, const unsigned char* in, std::size_t inBytes,
          unsigned char* out, std::size_t outBytes) {
  switch (step.filter) {
    case Filter::Inflate: return inflateParallelExact(in, inBytes, out, outBytes);
    case Filter::Unshuffle:
      if (inBytes != outBytes) return false;
      unshuffle(in, out, outBytes, step.elementSize);
      return true;
    case Filter::Lz4: return lz4FilterExact(in, inBytes, out, outBytes);
    case Filter::Bitshuffle: return bitshuffleExact(in, inBytes, out, outBytes, step.bitshuffle);
    case Filter::Zstd: return zstdExact(in, inBytes, out, outBytes);
    case Filter::Blosc: return bloscExact(in, inBytes, out, outBytes);
    case Filter::Bzip2: return bzip2Exact(in, inBytes, out, outBytes);
    case Filter::Lzf: return lzfExact(in, inBytes, out, outBytes);
    case Filter::Szip: return szipExact(in, inBytes, out, outBytes, step.szip);
    case Filter::Fletcher32: break;
  }
  return false;
}

// Whether the step's parameters are ones its decoder takes: szip's as
// szipParametersTaken says; bitshuffle's element of at least one byte, a
// compression it knows and, without one, blocks of whole groups of 8.
bool parametersTaken(const FilterStep& step) {
  if (step.filter == Filter::Szip) return szipParametersTaken(step.szip);
  if (step.filter == Filter::Bitshuffle) {
    const BitshuffleParameters& p = step.bitshuffle;
    if (p.elementSize == 0) return false;
    if (p.compression == BitshuffleParameters::kNone) return p.blockElements % 8 == 0;
    return p.compression == BitshuffleParameters::kLz4 ||
           p.compression == BitshuffleParameters::kZstd;
  }
  return true;
}

bool changesSize(const FilterStep& step) {
  switch (step.filter) {
    case Filter::Unshuffle: return false;
    case Filter::Bitshuffle: return step.bitshuffle.compression != BitshuffleParameters::kNone;
    default: return true;
  }
}

// The filter's name as users know it.
const char* filterName(Filter filter) {
  switch (filter) {
    case Filter::Inflate: return "gzip";
    case Filter::Unshuffle: return "shuffle";
    case Filter::Fletcher32: return "fletcher32";
    case Filter::Lz4: return "lz4";
    case Filter::Bitshuffle: return "bitshuffle";
    case Filter::Zstd: return "zstd";
    case Filter::Blosc: return "blosc";
    case Filter::Bzip2: return "bzip2";
    case Filter::Lzf: return "lzf";
    case Filter::Szip: return "szip";
  }
  return "filter";
}

// Undoes the step as undo does; where it fails, records why as the
// thread's last damage: the decoder's own reason where it gave one.
bool undoOrSay(const FilterStep& step, const unsigned char* in, std::size_t inBytes,
               unsigned char* out, std::size_t outBytes) {
  Damage& damage = lastDamage();
  damage.why.clear();
  if (undo(step, in, inBytes, out, outBytes)) return true;
  const char* name = filterName(step.filter);
  if (step.filter == Filter::Inflate) return sayDamage(name, inflateReason(in, inBytes, outBytes));
  if (step.filter == Filter::Unshuffle) return sayDamage(name, sizeReason(inBytes, outBytes));
  std::string why = damage.why.empty() ? "it does not decode to the " + std::to_string(outBytes) +
                                             " bytes expected"
                                       : damage.why;
  return sayDamage(name, why);
}

}  // namespace

bool pipelineDecodable(const std::vector<FilterStep>& steps) {
  if (steps.size() > kMaxPipelineSteps) return false;
  bool compressed = false;
  for (const FilterStep& step : steps) {
    if (!parametersTaken(step)) return false;
    if (step.filter == Filter::Fletcher32) continue;
    if (compressed) return false;
    compressed = changesSize(step);
  }
  return true;
}

const unsigned char* decodePipeline(const std::vector<FilterStep>& steps, unsigned skipped,
                                    const unsigned char* stored, std::size_t storedBytes,
                                    unsigned char* target, std::size_t chunkBytes,
                                    PipelineScratch* scratch, bool* damaged) {
  *damaged = true;
  const std::size_t count = steps.size();
  if (count > kMaxPipelineSteps) return nullptr;
  // The size of the bytes each step was given when writing, where it is
  // known: the chunk, 4 more for every sum appended before it, unknown
  // after a step that compressed.
  std::size_t sizes[kMaxPipelineSteps];
  bool known[kMaxPipelineSteps];
  std::size_t size = chunkBytes;
  std::size_t scratchBytes = chunkBytes;
  bool sizeKnown = true;
  // The step undone last that writes bytes writes the chunk into target,
  // unless a sum is still to be taken off after it.
  std::size_t lastWriter = count;
  for (std::size_t i = 0; i < count; ++i) {
    sizes[i] = size;
    known[i] = sizeKnown;
    const bool sum = steps[i].filter == Filter::Fletcher32;
    if (sum) scratchBytes += 4;  // the same for every chunk of the dataset
    if ((skipped & (1u << i)) != 0) continue;
    if (sum) {
      size += 4;
      continue;
    }
    if (lastWriter == count && sizeKnown && size == chunkBytes) lastWriter = i;
    if (changesSize(steps[i])) sizeKnown = false;
  }
  const unsigned char* from = stored;
  std::size_t bytes = storedBytes;
  int spare = 0;
  for (std::size_t i = count; i-- > 0;) {
    if ((skipped & (1u << i)) != 0) continue;
    const FilterStep& step = steps[i];
    if (step.filter == Filter::Fletcher32) {
      // The sum lies behind the bytes it was taken of, which stay in place.
      if (bytes < 4 || (known[i] && bytes != sizes[i] + 4)) {
        sayDamage("fletcher32", "it holds " + std::to_string(bytes) + " bytes, not " +
                                  std::to_string(sizes[i] + 4));
        return nullptr;
      }
      if (!fletcher32Holds(from, bytes)) {
        sayDamage("fletcher32", "its checksum does not match its bytes");
        return nullptr;
      }
      bytes -= 4;
      continue;
    }
    if (!known[i]) {
      sayDamage(filterName(step.filter), "its size is not known");
      return nullptr;
    }
    unsigned char* to = i == lastWriter ? target : scratch->buffer(spare, scratchBytes);
    if (to == nullptr) {
      *damaged = false;
      return nullptr;
    }
    if (!undoOrSay(step, from, bytes, to, sizes[i])) return nullptr;
    spare ^= 1;
    from = to;
    bytes = sizes[i];
  }
  if (bytes != chunkBytes) {
    sayDamage(count > 0 ? filterName(steps[0].filter) : "stored", sizeReason(bytes, chunkBytes));
    return nullptr;
  }
  return from;
}

}  // namespace qv::codec
