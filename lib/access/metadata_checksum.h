/* Internal: the checksum HDF5 stores after its later metadata blocks (Bob
   Jenkins' lookup3 "hashlittle" with an initial value of 0). */
#ifndef QV_ACCESS_METADATA_CHECKSUM_H
#define QV_ACCESS_METADATA_CHECKSUM_H

#include <cstddef>
#include <cstdint>

namespace qv {

uint32_t metadataChecksum(const unsigned char* bytes, std::size_t length);

}  // namespace qv

#endif
