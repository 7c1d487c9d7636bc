// Why qvpack cannot write a field of the pair's format, when the format
// alone is the reason.
#ifndef QV_TOOLS_QVPACK_FORMAT_REASON_H
#define QV_TOOLS_QVPACK_FORMAT_REASON_H

#include <string>

namespace qvpack {

// For a field whose format no type can be made from: an unknown name (the
// reason lists the known ones), "compound" (the pair does not describe the
// members) or an array of "string" (the pair gives one length, for a
// scalar). "" for the other fields.
std::string formatReason(const std::string& format, bool isArray);

}  // namespace qvpack

#endif
