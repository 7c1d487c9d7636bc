// qvshow's chunk references (-r): a file's datasets described for zarr,
// fsspec and Dask, which then read the chunks by byte ranges.
#ifndef QV_TOOLS_QVSHOW_REFERENCES_H
#define QV_TOOLS_QVSHOW_REFERENCES_H

#include <cstddef>
#include <string>
#include <vector>

namespace qvshow {

struct ReferenceSettings {
  std::string output;            // the references file
  std::string url;               // written for the file in every reference
  std::size_t inlineLimit = 500;  // chunks of at most this many bytes are inlined
};

// The URL written for fileName by default: its path made absolute.
std::string defaultUrl(const std::string& fileName);

// Writes the references of fileName to settings.output (put in place only
// when complete), names each object left out on standard error, and
// returns the program's exit status: 0 when every object is described, 1
// when one was left out or the references could not be made or written.
// shareFds, when not empty, are the pipes of the workers that scan shares
// 1 on and make their references (writeShareReferences): the scans' pipes,
// then the references', to be read and closed.
int writeReferences(const char* fileName, const ReferenceSettings& settings,
                    const std::vector<int>& shareFds = {});

// A worker's part: the scan of share (1 to processes - 1), written to
// scanEnd (then closed), and its references, written to referenceEnd;
// false when they could not be made or written whole.
bool writeShareReferences(const char* fileName, const ReferenceSettings& settings, int share,
                          int processes, int scanEnd, int referenceEnd);

// Says that the references file could not be written or put in place, with
// the system's reason for error, and returns the program's exit status.
int reportReferencesNotPlaced(const std::string& output, int error);

}  // namespace qvshow

#endif
