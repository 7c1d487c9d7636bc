#include "qvshow/listing.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "leftout/left_out.h"
#include "qvshow/json_lines.h"
#include "leftout/listed_name.h"
#include "qvshow/long_lines.h"
#include "read/read.h"
#include "reasons/reasons.h"

namespace qvshow {
namespace {

void printPlainLines(const QV_NodeList* list) {
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    std::printf("%-40s is %s\n", qvtools::listedName(node->name).c_str(), qvtools::kindWord(node->kind));
  }
}

// The detailed lines are gathered while the scan runs and written once the
// scan has succeeded, so that a failed scan lists nothing, as the plain
// listing does.
struct DetailedText {
  ListingForm form;
  std::string text;
};

void appendDetailedLine(const QV_Node* node, const QV_NodeFacts* facts, void* data) {
  auto* detailed = static_cast<DetailedText*>(data);
  if (detailed->form == ListingForm::kJson) {
    appendJsonLine(&detailed->text, *node, *facts);
  } else {
    appendLongLine(&detailed->text, *node, *facts);
  }
}

void appendLeftOutLines(const QV_NodeList* list, std::string* text) {
  const QV_LeftOut* objects = nullptr;
  int count = leftOutObjects(list, &objects);
  for (int i = 0; i < count; ++i) appendJsonLeftOut(text, objects[i]);
}

}  // namespace

int listFile(const char* fileName, ListingForm form) { return listFile(fileName, form, {}); }

int listFile(const char* fileName, ListingForm form, const std::vector<int>& shareFds) {
  DetailedText detailed{form, {}};
  QV_FactsVisitor visit = form == ListingForm::kPlain ? nullptr : appendDetailedLine;
  QV_NodeList* list =
      !shareFds.empty()
          ? scanFileWithShares(fileName, shareFds.data(), static_cast<int>(shareFds.size()) + 1,
                               visit, &detailed)
      : visit == nullptr ? scanFile(fileName)
                         : scanFileWithFacts(fileName, visit, &detailed);
  if (list == nullptr) {
    std::fprintf(stderr, "Failed to read HDF5 file '%s'\n", fileName);
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(fileName));
    return EXIT_FAILURE;
  }
  if (form == ListingForm::kPlain) {
    printPlainLines(list);
  } else {
    if (form == ListingForm::kJson) appendLeftOutLines(list, &detailed.text);
    std::fwrite(detailed.text.data(), 1, detailed.text.size(), stdout);
  }
  // The listing is flushed before the notes on standard error, so that a
  // reader of both streams sees it first.
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  // A listing that leaves objects out is not the whole file.
  bool whole = qvtools::reportLeftOut("qvshow", fileName, list) == 0;
  destroyNodeList(list);
  // A listing that did not reach its reader (a full disk, a closed pipe) is
  // not a success.
  if (!written) {
    std::fprintf(stderr, "Failed to write the listing of '%s'\n", fileName);
    return EXIT_FAILURE;
  }
  return whole ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace qvshow
