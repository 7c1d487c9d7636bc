// qvshow -H: one self-contained HTML page that shows a whole file: its
// summary, its largest datasets, advice on its storage, and the tree of
// its objects with every fact the detailed listings give, a picture of
// every numeric field of two or more dimensions and a line of every one of
// one dimension.
#ifndef QV_TOOLS_QVSHOW_HTML_REPORT_H
#define QV_TOOLS_QVSHOW_HTML_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvshow {

struct ReportSettings {
  std::string output;                 // the report file
  std::uint64_t pictureWidth = 256;   // -W: pixels a picture (and a line) is wide
  std::uint64_t maxPictures = 500;    // -P: pictures at most, the largest fields first
};

// The widest picture -W allows.
constexpr std::uint64_t kMaxPictureWidth = 4096;

// Writes the report of fileName to settings.output (put in place only when
// complete), names what the scan left out on standard error as the
// listing does, and returns the program's exit status: 0 for a report of
// the whole file, 1 when something was left out (the report is written all
// the same) or the report could not be made or written (none is then).
// shareFds: the records of the workers that scan the other shares of the
// file (see scanFileWithShares); none: the scan takes one process.
int writeReport(const char* fileName, const ReportSettings& settings,
                const std::vector<int>& shareFds = {});

// Says that the report could not be written or put in place, with the
// system's reason for error, and returns the program's exit status.
int reportReportNotPlaced(const std::string& output, int error);

}  // namespace qvshow

#endif
