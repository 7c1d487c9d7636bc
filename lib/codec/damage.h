// Internal: why the last chunk a thread failed to decode is damaged, in
// words a user can act on: the filter whose stream failed and its
// decoder's reason, such as "gzip" and "inflate: invalid distance too far
// back".
#ifndef QV_CODEC_DAMAGE_H
#define QV_CODEC_DAMAGE_H

#include <cstddef>
#include <string>

namespace qv::codec {

struct Damage {
  std::string filter;  // "gzip", "shuffle", "fletcher32", "lz4", ...
  std::string why;     // the decoder's reason
};

// What the calling thread's last failed decode left; both empty before any.
Damage& lastDamage();

// Records filter and why as the calling thread's last damage; returns
// false, for a decoder to return.
bool sayDamage(const char* filter, std::string why);

// The reason a decoder gives that made out of a stream bytes other than
// expected.
std::string sizeReason(std::size_t made, std::size_t expected);

// zlib's reason why the zlib stream in[0, inBytes) does not inflate to
// exactly outBytes, such as "inflate: invalid distance too far back"; the
// stream is inflated again, piece by piece, into a small buffer.
std::string inflateReason(const void* in, std::size_t inBytes, std::size_t outBytes);

}  // namespace qv::codec

#endif
