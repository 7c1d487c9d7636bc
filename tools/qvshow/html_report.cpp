/*
 * Scans a file into a ReportObjects, builds the whole HTML page in memory and writes it to a
 * pending output that is committed last. The scan's callbacks fill the report, buildTree then
 * arranges it, and pageOf adds attribute values and views before joining the sections. The node
 * list from the scan must outlive the page, since its left-out objects are read both for the
 * summary and for the exit status.
 */
#include "qvshow/html_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "atomic_output/pending_output.h"
#include "leftout/left_out.h"
#include "qvshow/report_objects.h"
#include "qvshow/report_page.h"
#include "qvshow/report_values.h"
#include "read/read.h"
#include "qvshow/output_failure.h"
#include "reasons/reasons.h"

namespace qvshow {
namespace {

FileSummary summaryOf(const char* fileName, const QV_NodeList* list) {
  FileSummary file;
  file.fileName = fileName;
  struct stat status {};
  // When stat fails, fileBytes keeps its initial value and the report goes on.
  if (stat(fileName, &status) == 0) file.fileBytes = static_cast<hsize_t>(status.st_size);
  const QV_LeftOut* objects = nullptr;
  int count = leftOutObjects(list, &objects);
  for (int i = 0; i < count; ++i) {
    file.leftOut.push_back(qvtools::leftOutLine("qvshow", fileName, objects[i]));
  }
  return file;
}

std::string pageOf(const char* fileName, QV_NodeList* list, ReportObjects& report,
                   const ReportSettings& settings) {
  const FileSummary file = summaryOf(fileName, list);
  readAttributeValues(fileName, list, &report);
  std::string notes;
  // The views are made before any of the page is appended, because this call also collects the
  // notes that go between the advice and the tree.
  const ValueViews views = makeValueViews(fileName, list, report, settings, &notes);
  std::string page;
  appendPageHead(&page, file);
  appendSummary(&page, file, report);
  appendLargestTable(&page, report);
  appendAdvice(&page, file, report);
  page += notes;
  appendTree(&page, report, views);
  appendPageEnd(&page);
  return page;
}

}  // namespace

int writeReport(const char* fileName, const ReportSettings& settings,
                const std::vector<int>& shareFds) {
  qvtools::PendingOutput output;
  // Opened before the scan, so an output that cannot be opened ends the run before the file is
  // read.
  std::FILE* stream = openOutputStream("report", &output, settings.output);
  if (stream == nullptr) return EXIT_FAILURE;
  ReportObjects report;
  QV_NodeList* list =
      shareFds.empty()
          ? scanFileWithLinks(fileName, keepObject, keepLink, &report)
          : scanFileWithShares(fileName, shareFds.data(), static_cast<int>(shareFds.size()) + 1,
                               keepObject, keepLink, &report);
  if (list == nullptr) return reportFileNotRead(fileName);
  // Needs the finished scan, whose callbacks have put the objects and links into report by now.
  buildTree(&report);
  const std::string page = pageOf(fileName, list, report, settings);
  errno = 0;
  bool written = std::fwrite(page.data(), 1, page.size(), stream) == page.size();
  // A short write skips the commit, so an incomplete page never takes the place of the output.
  if (!written || !qvtools::commitOutputs({&output})) {
    destroyNodeList(list);
    return reportReportNotPlaced(settings.output, errno);
  }
  // A report that leaves objects out is not the whole file; it is kept, and
  // says what it left out.
  bool whole = qvtools::reportLeftOut("qvshow", fileName, list) == 0;
  // Released only after reportLeftOut has read the list.
  destroyNodeList(list);
  return whole ? EXIT_SUCCESS : EXIT_FAILURE;
}

int reportReportNotPlaced(const std::string& output, int error) {
  return reportOutputNotPlaced("report", output, error);
}

}  // namespace qvshow
