/* Internal: the registered ids of the filters HDF5 itself does not carry. */
#ifndef QV_READ_FILTER_IDS_H
#define QV_READ_FILTER_IDS_H

namespace qv {

constexpr int kFilterBzip2 = 307;
constexpr int kFilterLzf = 32000;
constexpr int kFilterBlosc = 32001;
constexpr int kFilterLz4 = 32004;
constexpr int kFilterBitshuffle = 32008;
constexpr int kFilterZstd = 32015;

}  // namespace qv

#endif
