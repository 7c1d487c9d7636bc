// HDF5's filters as zarr's: deflate, shuffle, bzip2, Zstandard and Blosc
// as numcodecs names them; LZ4, bitshuffle, LZF, szip and Fletcher-32 as
// the qvcore Python package's codecs, which decode through this library.
#include "read/zarr_codecs.h"

#include <vector>

#include "read/filter_ids.h"
#include "read/filter_plan.h"
#include "read/read.h"

namespace qv {
namespace {

std::string valueAt(const unsigned* values, std::size_t count, std::size_t at, unsigned otherwise) {
  return std::to_string(at < count ? values[at] : otherwise);
}

// Blosc's compressor codes, as the HDF5 filter records them.
const char* bloscCompressor(unsigned code) {
  static const char* const kNames[] = {"blosclz", "lz4", "lz4hc", "snappy", "zlib", "zstd"};
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : nullptr;
}

// A qvcore codec: the filter's id and values, the element size and the
// bytes it decodes to, which is all the library's decoder needs.
std::string qvcoreCodec(const char* name, H5Z_filter_t id, const unsigned* values,
                        std::size_t count, std::size_t elementSize, std::size_t decodedBytes) {
  std::string codec = "{\"elementsize\": " + std::to_string(elementSize) +
                      ", \"filter\": " + std::to_string(id) + ", \"id\": \"qvcore." + name +
                      "\", \"nbytes\": " + std::to_string(decodedBytes) + ", \"values\": [";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) codec.append(", ");
    codec.append(std::to_string(values[i]));
  }
  codec.append("]}");
  return codec;
}

// The filters decoded by the qvcore package's own codecs, by their names there.
const char* qvcoreCodecName(H5Z_filter_t id) {
  switch (id) {
    case H5Z_FILTER_FLETCHER32: return "fletcher32";
    case H5Z_FILTER_SZIP: return "szip";
    case kFilterLzf: return "lzf";
    case kFilterLz4: return "lz4h5";
    case kFilterBitshuffle: return "bitshuffle";
    default: return nullptr;
  }
}

std::string filterWord(H5Z_filter_t id) {
  const char* name = filterName(id);
  return name != nullptr ? std::string("the filter '") + name + "'"
                         : "the filter " + std::to_string(id);
}

}  // namespace

bool describeZarrFilters(hid_t dcpl, std::size_t elementSize, std::size_t chunkBytes,
                         std::string* filters, std::string* reason) {
  int count = H5Pget_nfilters(dcpl);
  if (count < 0) {
    *reason = "its filters cannot be read";
    return false;
  }
  filters->clear();
  // What each filter's decoding gives: the chunk, with the 4 bytes of every
  // Fletcher-32 sum applied before it.
  std::size_t decodedBytes = chunkBytes;
  std::vector<codec::FilterStep> steps;
  for (int i = 0; i < count; ++i) {
    StoredFilter filter = storedFilterAt(dcpl, i);
    H5Z_filter_t id = filter.id;
    const unsigned* values = filter.values;
    std::size_t valueCount = filter.valueCount;
    if (id < 0) {
      *reason = "its filters cannot be read";
      return false;
    }
    codec::FilterStep step;
    if (!filterStepOf(id, values, valueCount, elementSize, &step)) {
      *reason = filterWord(id) + " cannot be decoded";
      return false;
    }
    steps.push_back(step);
    std::string codec;
    switch (id) {
      case H5Z_FILTER_DEFLATE:
        codec = "{\"id\": \"zlib\", \"level\": " + valueAt(values, valueCount, 0, 6) + "}";
        break;
      case H5Z_FILTER_SHUFFLE:
        codec = "{\"elementsize\": " + std::to_string(step.elementSize) +
                ", \"id\": \"shuffle\"}";
        break;
      case kFilterBzip2:
        codec = "{\"id\": \"bz2\", \"level\": " + valueAt(values, valueCount, 0, 9) + "}";
        break;
      case kFilterZstd:
        codec = "{\"id\": \"zstd\", \"level\": " + valueAt(values, valueCount, 0, 0) + "}";
        break;
      case kFilterBlosc: {
        // Its values: two versions, the element size, the chunk's bytes,
        // the level, the shuffle and the compressor.
        const char* compressor = bloscCompressor(valueCount > 6 ? values[6] : 0);
        if (compressor == nullptr) {
          *reason = filterWord(id) + " with a compressor numcodecs does not know";
          return false;
        }
        codec = std::string("{\"blocksize\": 0, \"clevel\": ") +
                valueAt(values, valueCount, 4, 5) + ", \"cname\": \"" + compressor +
                "\", \"id\": \"blosc\", \"shuffle\": " + valueAt(values, valueCount, 5, 1) + "}";
        break;
      }
      default: {
        const char* name = qvcoreCodecName(id);
        if (name == nullptr) {
          *reason = filterWord(id) + " cannot be decoded";
          return false;
        }
        codec = qvcoreCodec(name, id, values, valueCount, elementSize, decodedBytes);
      }
    }
    if (id == H5Z_FILTER_FLETCHER32) decodedBytes += 4;
    if (!filters->empty()) filters->append(", ");
    filters->append(codec);
  }
  // A shuffle after a compressor meets bytes that are no whole number of
  // elements, which neither numcodecs nor the library undoes.
  if (!codec::pipelineDecodable(steps)) {
    *reason = "filters applied in an order that cannot be undone";
    return false;
  }
  return true;
}

}  // namespace qv
