// The names of the common HDF5 filters, as HDF5's list of registered
// filters gives them, and whether a filter can be undone on this system.
#include <hdf5.h>

#include "read/filter_ids.h"
#include "read/read.h"

namespace {

struct NamedFilter {
  int id;
  const char* name;
};

constexpr NamedFilter kNames[] = {
    {H5Z_FILTER_DEFLATE, "deflate"},
    {H5Z_FILTER_SHUFFLE, "shuffle"},
    {H5Z_FILTER_FLETCHER32, "fletcher32"},
    {H5Z_FILTER_SZIP, "szip"},
    {H5Z_FILTER_NBIT, "nbit"},
    {H5Z_FILTER_SCALEOFFSET, "scaleoffset"},
    {305, "lzo"},
    {qv::kFilterBzip2, "bzip2"},
    {qv::kFilterLzf, "lzf"},
    {qv::kFilterBlosc, "blosc"},
    {32002, "mafisc"},
    {32003, "snappy"},
    {qv::kFilterLz4, "lz4"},
    {32005, "apax"},
    {32006, "cbf"},
    {32007, "jpeg-xr"},
    {qv::kFilterBitshuffle, "bitshuffle"},
    {32009, "spdp"},
    {32010, "lpc-rice"},
    {32011, "ccsds-123"},
    {32012, "jpeg-ls"},
    {32013, "zfp"},
    {32014, "fpzip"},
    {qv::kFilterZstd, "zstd"},
    {32016, "b3d"},
    {32017, "sz"},
    {32018, "fcidecomp"},
    {32019, "jpeg"},
    {32020, "vbz"},
    {32024, "sz3"},
    {32026, "blosc2"},
};

// The filters the codec undoes itself, on the worker threads.
constexpr int kNative[] = {H5Z_FILTER_DEFLATE, H5Z_FILTER_SHUFFLE, H5Z_FILTER_FLETCHER32,
                           H5Z_FILTER_SZIP,    qv::kFilterBzip2,   qv::kFilterLzf,
                           qv::kFilterBlosc,   qv::kFilterLz4,     qv::kFilterBitshuffle,
                           qv::kFilterZstd};

}  // namespace

extern "C" const char* filterName(int filterId) {
  for (const NamedFilter& f : kNames) {
    if (f.id == filterId) return f.name;
  }
  return nullptr;
}

extern "C" int filterDecodable(int filterId) {
  for (int id : kNative) {
    if (id == filterId) return 1;
  }
  return H5Zfilter_avail(static_cast<H5Z_filter_t>(filterId)) > 0 ? 1 : 0;
}
