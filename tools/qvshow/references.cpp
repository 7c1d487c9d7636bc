/*
 * Writes a file's chunk references, either whole from one process or with worker processes that
 * each do a share. writeReferences opens a pending output, has the library write into its stream,
 * and commits it after that succeeds. A worker calls writeShareReferences instead, which sends its
 * results through two pipe ends. Failures go to the reporting functions of output_failure, whose
 * result becomes the exit status.
 */
#include "qvshow/references.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "atomic_output/pending_output.h"
#include "leftout/left_out.h"
#include "read/read.h"
#include "qvshow/output_failure.h"
#include "reasons/reasons.h"

namespace qvshow {
namespace {

// Carries the file's name through the callback's void pointer to noteLeftOut.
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
  // With a null buffer getcwd allocates the string itself, hence the free below. If it fails, the
  // name is returned as given, still relative.
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) return fileName;
  std::string url(directory);
  std::free(directory);
  // The root directory already ends in a slash, so "/" and "a.h5" give "/a.h5", not "//a.h5".
  if (url.back() != '/') url.push_back('/');
  return url + fileName;
}

int writeReferences(const char* fileName, const ReferenceSettings& settings,
                    const std::vector<int>& shareFds) {
  qvtools::PendingOutput output;
  std::FILE* stream = openOutputStream("references", &output, settings.output);
  if (stream == nullptr) return EXIT_FAILURE;
  LeftOutNotes notes{fileName};
  errno = 0;
  // The first half of shareFds holds the scans' pipes and the second half the references'. Four
  // descriptors mean two peers and three processes, this one included; an empty vector means one
  // process.
  const std::size_t peers = shareFds.size() / 2;
  int made = writeChunkReferencesWithShares(
      fileName, settings.url.c_str(), settings.inlineLimit, stream, noteLeftOut, &notes,
      shareFds.data(), shareFds.data() + peers, static_cast<int>(peers) + 1);
  // A negative result with no error on the stream means the reading failed, not the writing.
  if (made < 0 && std::ferror(stream) == 0) return reportFileNotRead(fileName);
  // A failed write keeps its errno for the reason line.
  if (made < 0) return reportReferencesNotPlaced(settings.output, errno);
  errno = 0;
  if (!qvtools::commitOutputs({&output})) return reportReferencesNotPlaced(settings.output, errno);
  // A positive result still leaves a committed file, but the status tells that it is not complete.
  return made == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

bool writeShareReferences(const char* fileName, const ReferenceSettings& settings, int share,
                          int processes, int scanEnd, int referenceEnd) {
  return writeChunkReferencesShare(fileName, settings.url.c_str(), settings.inlineLimit, share,
                                   processes, scanEnd, referenceEnd) == 1;
}

int reportReferencesNotPlaced(const std::string& output, int error) {
  return reportOutputNotPlaced("references", output, error);
}

}  // namespace qvshow
