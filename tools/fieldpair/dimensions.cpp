// The dimension list of the DIMS line and the element count it gives.
#include "fieldpair/fieldpair.h"

namespace fieldpair {

namespace {

// Reads one piece of the list into extent; false after a message.
bool readExtent(const std::string& piece, hsize_t* extent) {
  long long value = 0;
  if (readDecimal(piece.c_str(), &value) == Decimal::TooLarge) {
    std::fprintf(stderr, "Dimension '%s' is too large\n", piece.c_str());
    return false;
  }
  // Checked before the cast, which would turn -1 into a huge unsigned extent.
  if (value < 0) {
    std::fprintf(stderr, "Could not convert %s to a int\n", piece.c_str());
    return false;
  }
  *extent = static_cast<hsize_t>(value);
  return true;
}

// 1 for a scalar (first extent 0), else the product of the extents.
bool countElements(const std::string& text, Extents* extents) {
  // A scalar holds one value, though its first extent of 0 would make the product 0.
  if (extents->isScalar()) {
    extents->elementCount = 1;
    return true;
  }
  std::uint64_t count = 1;
  for (int i = 0; i < extents->rank; ++i) {
    // For 4,3,2 the count runs 4, 12, 24; a 0 after the first extent makes it 0.
    if (!multiply(count, extents->dims[i], &count)) {
      std::fprintf(stderr, "The field of dims = '%s' has too many elements\n", text.c_str());
      return false;
    }
  }
  extents->elementCount = count;
  return true;
}

}  // namespace

// After a failure extents may still hold the pieces read so far.
bool parseDimensions(const std::string& text, Extents* extents) {
  *extents = Extents{};
  std::size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop; a trailing comma leaves it at size
  // for one more, empty piece.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    start = comma + 1;
    // Empty pieces take no dimension: 4,,3 has rank 2.
    if (piece.empty()) continue;
    // Tested after the skip, so a trailing comma passes at full rank, and before anything is
    // stored at that index.
    if (extents->rank == QV_MAX_RANK) {
      std::fprintf(stderr, "Maximum rank of specified field is 4, trying to use dims = '%s'\n",
                   text.c_str());
      return false;
    }
    if (!readExtent(piece, &extents->dims[extents->rank])) return false;
    ++extents->rank;
  }
  if (extents->rank == 0) {
    std::fprintf(stderr, "Failiure, when parsing dimensions.\n");
    return false;
  }
  return countElements(text, extents);
}

// 24 elements of 8 bytes give 192; a negative size is refused before it is cast.
bool expectedDataLength(long long elementSize, std::uint64_t elementCount,
                        std::uint64_t* length) {
  if (elementSize < 0 ||
      !multiply(static_cast<std::uint64_t>(elementSize), elementCount, length)) {
    std::fprintf(stderr, "%llu elements of %lld bytes do not fit in 64 bits\n",
                 static_cast<unsigned long long>(elementCount), elementSize);
    return false;
  }
  return true;
}

}  // namespace fieldpair
