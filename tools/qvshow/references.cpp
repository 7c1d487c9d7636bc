#include "qvshow/references.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "atomic_output/pending_output.h"
#include "leftout/left_out.h"
#include "read/read.h"
#include "reasons/reasons.h"

namespace qvshow {
namespace {

struct LeftOutNotes {
  const char* fileName;
};

void noteLeftOut(const char* name, const char* reason, void* data) {
  const auto* notes = static_cast<const LeftOutNotes*>(data);
  std::fprintf(stderr, "qvshow: '%s' in '%s' is left out of the references: %s\n", name,
               notes->fileName, reason);
}

}  // namespace

std::string defaultUrl(const std::string& fileName) {
  if (!fileName.empty() && fileName[0] == '/') return fileName;
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) return fileName;
  std::string url(directory);
  std::free(directory);
  if (url.back() != '/') url.push_back('/');
  return url + fileName;
}

int writeReferences(const char* fileName, const ReferenceSettings& settings,
                    const std::vector<int>& shareFds) {
  qvtools::PendingOutput output;
  errno = 0;
  std::FILE* stream = output.prepare(settings.output) ? output.stream("w") : nullptr;
  if (stream == nullptr) {
    std::string reason = qvreasons::systemReason(errno);
    std::fprintf(stderr, "Failed to open references file '%s' for writing\n",
                 settings.output.c_str());
    qvreasons::printReasonLine(reason);
    return EXIT_FAILURE;
  }
  LeftOutNotes notes{fileName};
  errno = 0;
  const std::size_t peers = shareFds.size() / 2;
  int made = writeChunkReferencesWithShares(
      fileName, settings.url.c_str(), settings.inlineLimit, stream, noteLeftOut, &notes,
      shareFds.data(), shareFds.data() + peers, static_cast<int>(peers) + 1);
  if (made < 0 && std::ferror(stream) == 0) {
    std::fprintf(stderr, "Failed to read HDF5 file '%s'\n", fileName);
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(fileName));
    return EXIT_FAILURE;
  }
  errno = 0;
  if (made < 0 || !qvtools::commitOutputs({&output})) {
    return reportReferencesNotPlaced(settings.output, errno);
  }
  return made == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

bool writeShareReferences(const char* fileName, const ReferenceSettings& settings, int share,
                          int processes, int scanEnd, int referenceEnd) {
  return writeChunkReferencesShare(fileName, settings.url.c_str(), settings.inlineLimit, share,
                                   processes, scanEnd, referenceEnd) == 1;
}

int reportReferencesNotPlaced(const std::string& output, int error) {
  std::string reason = qvreasons::systemReason(error);
  std::fprintf(stderr, "Failed to write references file '%s'\n", output.c_str());
  qvreasons::printReasonLine(reason);
  return EXIT_FAILURE;
}

}  // namespace qvshow
