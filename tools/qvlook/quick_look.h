// A quick look at a field: the whole read-and-render of one run, from the
// settings of the command line to the PNG file and the summary line.
#ifndef QV_TOOLS_QVLOOK_QUICK_LOOK_H
#define QV_TOOLS_QVLOOK_QUICK_LOOK_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace qvlook {

struct LookSettings {
  std::string inputFile;
  std::string fieldName;
  std::string outputFile;
  const qv::picture::ColourMap* map = &qv::picture::defaultColourMap();
  std::uint64_t width = qv::picture::kDefaultWidth;
  qv::picture::NoData noData;  // present when given on the command line
  std::vector<std::uint64_t> plane;  // -p: the leading indices, empty for the first plane
  std::string planeText;             // -p as given
  qv::picture::Percentiles percentiles;  // the colour range's, when given
  bool debug = false;  // -d: the library's messages and HDF5's reports
};

// Reads the field, writes its picture and prints the summary line on
// standard output; every failure prints its message on standard error.
// Returns the exit status, 0 or 1. All HDF5 work happens on the calling
// thread; the library must have been started (the debug level set).
int lookAtField(const LookSettings& settings);

// Says that the picture output could not be put in place (errno error, or
// 0 when the system gave no reason); the program's status.
int reportNotPlaced(const std::string& output, int error);

}  // namespace qvlook

#endif
