// HDF5 filters by name, and whether this machine can decode them.
#include <algorithm>
#include <iterator>

#include "access/handle.h"
#include "read/filter_ids.h"
#include "read/read.h"

namespace {

struct FilterEntry {
  int id;
  const char* name;
};

// The names under which the filters are registered with The HDF Group,
// ordered by id.
constexpr FilterEntry kFilters[] = {
    {1, "deflate"},         {2, "shuffle"},      {3, "fletcher32"},  {4, "szip"},
    {5, "nbit"},            {6, "scaleoffset"},  {305, "lzo"},       {307, "bzip2"},
    {32000, "lzf"},         {32001, "blosc"},    {32002, "mafisc"},  {32003, "snappy"},
    {32004, "lz4"},         {32005, "apax"},     {32006, "cbf"},     {32007, "jpeg-xr"},
    {32008, "bitshuffle"},  {32009, "spdp"},     {32010, "lpc-rice"}, {32011, "ccsds-123"},
    {32012, "jpeg-ls"},     {32013, "zfp"},      {32014, "fpzip"},   {32015, "zstd"},
    {32016, "b3d"},         {32017, "sz"},       {32018, "fcidecomp"}, {32019, "jpeg"},
    {32020, "vbz"},         {32021, "fapec"},    {32022, "bitgroom"}, {32023, "granularbr"},
    {32024, "sz3"},         {32025, "delta-rice"}, {32026, "blosc2"}, {32027, "flac"},
};

// The filters the codec undoes itself, on the worker threads, whatever
// HDF5 has.
constexpr int kNativeFilters[] = {H5Z_FILTER_DEFLATE, H5Z_FILTER_SHUFFLE, H5Z_FILTER_FLETCHER32,
                                  H5Z_FILTER_SZIP,    qv::kFilterBzip2,   qv::kFilterLzf,
                                  qv::kFilterBlosc,   qv::kFilterLz4,     qv::kFilterBitshuffle,
                                  qv::kFilterZstd};

}  // namespace

extern "C" {

const char* filterName(int filterId) {
  const FilterEntry* end = std::end(kFilters);
  const FilterEntry* found = std::lower_bound(
      std::begin(kFilters), end, filterId,
      [](const FilterEntry& entry, int id) { return entry.id < id; });
  return found != end && found->id == filterId ? found->name : nullptr;
}

int filterDecodable(int filterId) {
  if (std::find(std::begin(kNativeFilters), std::end(kNativeFilters), filterId) !=
      std::end(kNativeFilters)) {
    return 1;
  }
  if (filterId < 0 || filterId > H5Z_FILTER_MAX) return 0;
  // Asking for a filter HDF5 does not have makes it search its plugin
  // directories and report the miss; the miss is the answer.
  qv::QuietProbe quiet;
  return H5Zfilter_avail(static_cast<H5Z_filter_t>(filterId)) > 0 ? 1 : 0;
}

}  // extern "C"
