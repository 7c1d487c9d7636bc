#include "qvpack/creation_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "fieldpair/fieldpair.h"
#include "write/chunks.h"

namespace qvpack {

namespace {

// The most bytes HDF5 stores in one chunk.
constexpr std::uint64_t kMostChunkBytes = 0xffffffffULL;
// About the bytes of one chunk of -k auto: a plane that a reader of one
// step takes in one piece, and small enough that a row costs little more.
constexpr std::uint64_t kAutoChunkBytes = std::uint64_t{4} << 20;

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

bool checkCreationChoices(QV_CreationChoices* choices, bool autoChunks, const FieldShape& field) {
  if (choices->chunkRank == 0 && !choices->shuffle && !autoChunks) return true;
  if (choices->compression < 1 || choices->compression > 9) {
    std::fputs("Chunk extents and shuffle need a compression level of 1 to 9\n", stderr);
    return false;
  }
  if (!field.dataset) {
    std::fprintf(stderr, "Chunk extents and shuffle are for datasets; '%s' is an attribute\n",
                 field.name);
    return false;
  }
  if (autoChunks && field.rank > 0) autoChunkExtents(field, choices);
  if (choices->chunkRank == 0) return true;
  if (choices->chunkRank != field.rank) {
    std::fprintf(stderr, "The chunk extents give %d dimensions; the field '%s' has %d\n",
                 choices->chunkRank, field.name, field.rank);
    return false;
  }
  std::uint64_t bytes = field.elementSize;
  for (int d = 0; d < field.rank; ++d) {
    hsize_t most = field.dims[d] > 0 ? field.dims[d] : 1;
    if (choices->chunkExtents[d] > most) {
      std::fprintf(stderr,
                   "The chunk extent %llu of dimension %d is more than the field's extent %llu\n",
                   static_cast<unsigned long long>(choices->chunkExtents[d]), d + 1,
                   static_cast<unsigned long long>(most));
      return false;
    }
    if (!fieldpair::multiply(bytes, choices->chunkExtents[d], &bytes)) bytes = UINT64_MAX;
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

void autoChunkExtents(const FieldShape& field, QV_CreationChoices* choices) {
  // The last two dimensions (the one of a line) as the writer's rule cuts
  // them to the size, 1 along the others.
  const int planeRank = field.rank < 2 ? field.rank : 2;
  const int before = field.rank - planeRank;
  for (int d = 0; d < before; ++d) choices->chunkExtents[d] = 1;
  const std::size_t elementSize = field.elementSize > 0 ? field.elementSize : 1;
  if (!qv::chunkExtents(planeRank, field.dims + before, elementSize, kAutoChunkBytes,
                        choices->chunkExtents + before)) {
    // Not even one element in the size: one element a chunk.
    std::fill(choices->chunkExtents + before, choices->chunkExtents + field.rank, hsize_t{1});
  }
  choices->chunkRank = field.rank;
}

}  // namespace qvpack
