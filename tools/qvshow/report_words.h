// The words and numbers the report writes for an object's facts, as HTML.
#ifndef QV_TOOLS_QVSHOW_REPORT_WORDS_H
#define QV_TOOLS_QVSHOW_REPORT_WORDS_H

#include <string>

#include "qvshow/report_objects.h"

namespace qvshow {

// "[10,20]", "scalar", or "empty".
std::string extentsText(const ReportObject& object);
// "[unlimited,20]", or "" where the maximum extents are the extents.
std::string maxExtentsText(const ReportObject& object);
// "[16,20]", or "-" unless chunked.
std::string chunkText(const ReportObject& object);
// A filter's name and id, with "level 6" for deflate and its parameters,
// and the mark of one that cannot be decoded here (HTML).
std::string filterHtml(const ReportFilter& filter);
// The pipeline in order (HTML), "none" for none.
std::string filtersHtml(const ReportObject& object);
// "1.2 KiB" of "3.9 KiB" with the ratio stored / values: "0.309".
std::string ratioText(hsize_t stored, hsize_t values);
std::string storedText(const ReportObject& object);
// The type's full description (HTML), or its format name where the type
// could not be described.
std::string typeHtml(const ReportObject& object);
// An object's full name as the listing writes it, escaped for HTML.
std::string nameHtml(const std::string& name);

}  // namespace qvshow

#endif
