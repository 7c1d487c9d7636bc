// The HTML of the report, part by part, from the objects of a file.
#ifndef QV_TOOLS_QVSHOW_REPORT_PAGE_H
#define QV_TOOLS_QVSHOW_REPORT_PAGE_H

#include <string>
#include <vector>

#include "qvshow/report_objects.h"

namespace qvshow {

// What the page shows of a file beside its objects.
struct FileSummary {
  std::string fileName;
  hsize_t fileBytes = 0;          // size on disk
  std::vector<std::string> leftOut;  // the listing's line for each object left out
};

// The HTML shown in place of a field's values (a picture, a line, a
// value, or why there is none), one entry an object (empty for none).
using ValueViews = std::vector<std::string>;

// The page's head: the content policy first, then the title and styles.
void appendPageHead(std::string* out, const FileSummary& file);
// The file's summary: its counts, its bytes, its filters, what was left
// out.
void appendSummary(std::string* out, const FileSummary& file, const ReportObjects& report);
// The table of the largest datasets by their values' bytes.
void appendLargestTable(std::string* out, const ReportObjects& report);
// The lines of advice where the storage will hurt readers.
void appendAdvice(std::string* out, const FileSummary& file, const ReportObjects& report);
// The tree of groups, with every object's facts, attributes and view.
void appendTree(std::string* out, const ReportObjects& report, const ValueViews& views);
void appendPageEnd(std::string* out);

}  // namespace qvshow

#endif
