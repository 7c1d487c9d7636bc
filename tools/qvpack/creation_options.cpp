/*
 * Reads the chunk extents from their text form and checks the creation choices against the field
 * they are meant for. The first step needs only the text; the second needs the node's kind, rank,
 * extents and element size. Both print their own message and return false on refusal.
 */
#include "qvpack/creation_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fieldpair/fieldpair.h"

namespace qvpack {

namespace {

// The most bytes HDF5 stores in one chunk.
constexpr std::uint64_t kMostChunkBytes = 0xffffffffULL;

// Reads one extent of digits only, at least 1, from text at *at, up to the
// next ',' or the end. False when the piece is not such a number.
bool readExtent(const std::string& text, std::size_t* at, hsize_t* extent) {
  std::size_t end = text.find(',', *at);
  if (end == std::string::npos) end = text.size();
  std::string piece = text.substr(*at, end - *at);
  // Digits are checked first because strtoull also takes blanks and signs, and would turn "-1"
  // into a huge number.
  if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long value = std::strtoull(piece.c_str(), nullptr, 10);
  if (errno == ERANGE || value < 1) return false;
  *extent = value;
  *at = end + 1;
  return true;
}

}  // namespace

bool readChunkExtents(const std::string& text, QV_CreationChoices* choices) {
  int rank = 0;
  std::size_t at = 0;
  // The position ends one past the size after the last extent: "64,128" goes 0, 3, 7. A trailing
  // comma leaves it equal to the size, so one more round finds an empty piece and refuses it.
  while (at <= text.size()) {
    hsize_t extent = 0;
    // The rank is tested before reading, which keeps the store below inside the array.
    if (rank == QV_MAX_RANK || !readExtent(text, &at, &extent)) {
      std::fprintf(stderr,
                   "The chunk extents '%s' must be 1 to %d whole numbers of at least 1, "
                   "separated by commas\n",
                   text.c_str(), QV_MAX_RANK);
      return false;
    }
    choices->chunkExtents[rank++] = extent;
  }
  // Set only on success; after a refusal, extents may have been stored but the rank is unchanged.
  choices->chunkRank = rank;
  return true;
}

bool checkCreationChoices(const QV_CreationChoices& choices, const QV_Node& node) {
  if (choices.chunkRank == 0 && !choices.shuffle) return true;
  if (choices.compression < 1 || choices.compression > 9) {
    std::fputs("Chunk extents and shuffle need a compression level of 1 to 9\n", stderr);
    return false;
  }
  if (node.kind != DATASET_NODE) {
    std::fprintf(stderr, "Chunk extents and shuffle are for datasets; '%s' is an attribute\n",
                 node.name);
    return false;
  }
  if (choices.chunkRank == 0) return true;
  if (choices.chunkRank != node.ndims) {
    std::fprintf(stderr, "The chunk extents give %d dimensions; the field '%s' has %d\n",
                 choices.chunkRank, node.name, node.ndims);
    return false;
  }
  std::uint64_t bytes = node.elementSize;
  for (int d = 0; d < node.ndims; ++d) {
    // An empty dimension still allows a chunk extent of 1.
    hsize_t most = node.dims[d] > 0 ? node.dims[d] : 1;
    if (choices.chunkExtents[d] > most) {
      std::fprintf(stderr,
                   "The chunk extent %llu of dimension %d is more than the field's extent %llu\n",
                   static_cast<unsigned long long>(choices.chunkExtents[d]), d + 1,
                   static_cast<unsigned long long>(most));
      return false;
    }
    // An overflowing product becomes the largest value, which the limit below refuses. With 8-byte
    // elements, 65536 x 8192 gives 4294967296 bytes, one too many.
    if (!fieldpair::multiply(bytes, choices.chunkExtents[d], &bytes)) bytes = UINT64_MAX;
  }
  if (bytes > kMostChunkBytes) {
    std::fprintf(stderr,
                 "A chunk of %llu bytes is more than the %llu bytes HDF5 stores in one chunk\n",
                 static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(kMostChunkBytes));
    return false;
  }
  return true;
}

}  // namespace qvpack
