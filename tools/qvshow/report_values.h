// What the report shows of each field's values: a picture of the first
// plane of a numeric field of two or more dimensions, a line of one of
// one dimension, the value of a numeric scalar, or why there is none.
#ifndef QV_TOOLS_QVSHOW_REPORT_VALUES_H
#define QV_TOOLS_QVSHOW_REPORT_VALUES_H

#include "qvshow/html_report.h"
#include "qvshow/report_page.h"

namespace qvshow {

// The views of the objects of report, one entry an object (empty where it
// shows none), read from fileName with the nodes of its scan's list. Pictures are made of the settings'
// maxPictures largest fields; notes (written in the page above the tree)
// say how many were left out and why.
ValueViews makeValueViews(const char* fileName, QV_NodeList* list, const ReportObjects& report,
                          const ReportSettings& settings, std::string* notes);

// Reads the values of the attributes of a few numbers (the scan gives the
// value of one number or one string) into their objects' values, from the
// nodes of list.
void readAttributeValues(const char* fileName, QV_NodeList* list, ReportObjects* report);

}  // namespace qvshow

#endif
