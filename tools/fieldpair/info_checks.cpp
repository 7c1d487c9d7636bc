// What the info file says must fit a node, and its element size must be
// the size the format's type gives each element.
#include "access/access.h"
#include "fieldpair/fieldpair.h"

namespace fieldpair {

namespace {

// Size of a numeric format's elements, or 0 for a name the format table
// does not know ("string", "compound", anything else). Asks quietly: an
// unknown name is not a fault here.
std::size_t numericFormatSize(const std::string& format) {
  int savedVerbose = verbose;
  verbose = 0;
  int size = isFormatSupported(format.c_str()) ? formatElementSize(format.c_str()) : 0;
  verbose = savedVerbose;
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

}  // namespace

bool checkInfoValues(const InfoValues& values) {
  if (!fitsLength("fieldname", values.fieldName.c_str(), kMaxNameLength)) return false;
  if (!fitsLength("dataformat", values.format.c_str(), kMaxFormatLength)) return false;
  if (!values.elementSizeGiven) {
    std::fprintf(stderr, "DATASIZE is less or equal to 0\n");
    return false;
  }
  std::size_t formatSize = numericFormatSize(values.format);
  if (formatSize > 0 && static_cast<unsigned long long>(values.elementSize) != formatSize) {
    std::fprintf(stderr, "DATASIZE is %lld, but a %s element has %zu bytes\n", values.elementSize,
                 values.format.c_str(), formatSize);
    return false;
  }
  return true;
}

}  // namespace fieldpair
