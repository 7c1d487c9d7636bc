// Turning a dataset's filter list into the codec's pipeline steps, with the
// parameters each filter recorded when the dataset was made.
#include "read/filter_plan.h"

#include "read/filter_ids.h"

namespace qv {

bool filterStepOf(H5Z_filter_t id, const unsigned* values, std::size_t count, std::size_t elementSize,
            codec::FilterStep* step) {
  using codec::Filter;
  switch (id) {
    case H5Z_FILTER_DEFLATE: step->filter = Filter::Inflate; return true;
    case H5Z_FILTER_FLETCHER32: step->filter = Filter::Fletcher32; return true;
    case H5Z_FILTER_SHUFFLE:
      // HDF5 records the element size when the dataset is made.
      step->filter = Filter::Unshuffle;
      step->elementSize = count > 0 ? values[0] : elementSize;
      return true;
    case H5Z_FILTER_SZIP:
      if (count < 4) return false;
      step->filter = Filter::Szip;
      step->szip.optionsMask = static_cast<int>(values[0]);
      // HDF5's order: options, pixels per block, bits per pixel, pixels
      // per scanline.
      step->szip.pixelsPerBlock = static_cast<int>(values[1]);
      step->szip.bitsPerPixel = static_cast<int>(values[2]);
      step->szip.pixelsPerScanline = static_cast<int>(values[3]);
      return true;
    case kFilterLzf: step->filter = Filter::Lzf; return true;
    case kFilterBlosc: step->filter = Filter::Blosc; return true;
    case kFilterLz4: step->filter = Filter::Lz4; return true;
    case kFilterZstd: step->filter = Filter::Zstd; return true;
    case kFilterBzip2: step->filter = Filter::Bzip2; return true;
    case kFilterBitshuffle:
      // Its values: major and minor version, element size, block size in
      // elements, compression.
      if (count < 3) return false;
      step->filter = Filter::Bitshuffle;
      step->bitshuffle.elementSize = values[2];
      step->bitshuffle.blockElements = count > 3 ? values[3] : 0;
      step->bitshuffle.compression = count > 4 ? static_cast<int>(values[4]) : 0;
      return true;
    default: return false;
  }
}

StoredFilter storedFilterAt(hid_t dcpl, int at) {
  StoredFilter filter;
  unsigned flags = 0;
  std::size_t capacity = sizeof filter.values / sizeof filter.values[0];
  filter.valueCount = capacity;
  filter.id = H5Pget_filter2(dcpl, static_cast<unsigned>(at), &flags, &filter.valueCount,
                             filter.values, 0, nullptr, nullptr);
  if (filter.valueCount > capacity) filter.valueCount = capacity;
  return filter;
}

bool planFilters(hid_t dcpl, std::size_t elementSize, std::vector<codec::FilterStep>* steps) {
  int count = H5Pget_nfilters(dcpl);
  if (count < 0 || static_cast<std::size_t>(count) > codec::kMaxPipelineSteps) return false;
  for (int i = 0; i < count; ++i) {
    StoredFilter filter = storedFilterAt(dcpl, i);
    codec::FilterStep step;
    if (filter.id < 0 ||
        !filterStepOf(filter.id, filter.values, filter.valueCount, elementSize, &step))
      return false;
    steps->push_back(step);
  }
  return codec::pipelineDecodable(*steps);
}

}  // namespace qv
