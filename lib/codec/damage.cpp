// Why a chunk does not decode, for the user.
#include "codec/damage.h"

#include <zlib.h>

#include <climits>
#include <utility>

namespace qv::codec {

// Each thread has its own record, so decoders failing at once on several threads do not mix their
// reasons; the next sayDamage on the same thread overwrites it.
Damage& lastDamage() {
  thread_local Damage damage;
  return damage;
}

bool sayDamage(const char* filter, std::string why) {
  Damage& damage = lastDamage();
  damage.filter = filter;
  damage.why = std::move(why);
  return false;
}

std::string sizeReason(std::size_t made, std::size_t expected) {
  return "it decodes to " + std::to_string(made) + " bytes, not " + std::to_string(expected);
}

std::string inflateReason(const void* in, std::size_t inBytes, std::size_t outBytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return "inflate: no memory";
  unsigned char piece[1 << 14];
  const auto* from = static_cast<const unsigned char*>(in);
  std::size_t left = inBytes;
  std::size_t made = 0;
  int result = Z_OK;
  std::string why;
  while (result == Z_OK) {
    if (stream.avail_in == 0 && left > 0) {
      // avail_in is an unsigned int, so a longer input is fed in stretches of at most UINT_MAX
      // bytes.
      const std::size_t take = left < UINT_MAX ? left : UINT_MAX;
      stream.next_in = const_cast<unsigned char*>(from);
      stream.avail_in = static_cast<unsigned>(take);
      from += take;
      left -= take;
    }
    // Every turn reuses the same buffer, since only the count of bytes made matters.
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    result = inflate(&stream, Z_NO_FLUSH);
    made += sizeof piece - stream.avail_out;
    // With output room renewed each turn, a cut stream first uses up its input with Z_OK; the next
    // call can make no progress and gives Z_BUF_ERROR, which ends the loop.
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) {
      why = "inflate: the stream ends early, after " + std::to_string(made) + " bytes";
    }
  }
  if (!why.empty()) {
    // the early end, found above
  } else if (result == Z_STREAM_END) {
    // Reached with the right size when zlib accepts a stream that the caller's decoder refused.
    why = made == outBytes ? "inflate: it does not decode here" : sizeReason(made, outBytes);
  } else if (stream.msg != nullptr) {
    why = std::string("inflate: ") + stream.msg;
  } else {
    why = "inflate: error " + std::to_string(result);
  }
  inflateEnd(&stream);
  return why;
}

}  // namespace qv::codec
