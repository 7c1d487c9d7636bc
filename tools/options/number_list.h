// Comma lists of whole numbers given as an option's argument, one number a
// dimension ("0,100,5"), as h5dump's -s and -c take them.
#ifndef QV_TOOLS_NUMBER_LIST_H
#define QV_TOOLS_NUMBER_LIST_H

#include <cstdint>
#include <vector>

namespace qvtools {

// Reads text as numbers of at least least each, split at ",": every piece
// one or more decimal digits, nothing else, at most 32 pieces (HDF5's most
// dimensions). False, with numbers left empty, when text is not such a list.
bool readNumberList(const char* text, std::uint64_t least, std::vector<std::uint64_t>* numbers);

}  // namespace qvtools

#endif
