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

// The plain lines, "<name, padded to 40 bytes> is <kind>", are formed in
// a block and written a block at a time.
void printPlainLines(const QV_NodeList* list, const char* group) {
  constexpr std::size_t kNameColumn = 40;
  constexpr std::size_t kBlockBytes = 1 << 16;
  std::string block;
  block.reserve(kBlockBytes + 2 * QV_NAME_LENGTH);
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    if (!qvtools::withinGroup(node->name, group)) continue;
    const std::size_t lineStart = block.size();
    qvtools::appendListedName(&block, node->name);
    const std::size_t nameBytes = block.size() - lineStart;
    if (nameBytes < kNameColumn) block.append(kNameColumn - nameBytes, ' ');
    block += " is ";
    block += qvtools::kindWord(node->kind);
    block += '\n';
    if (block.size() >= kBlockBytes) {
      std::fwrite(block.data(), 1, block.size(), stdout);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), stdout);
}

// The detailed lines are gathered while the scan runs and written once the
// scan has succeeded, so that a failed scan lists nothing, as the plain
// listing does.
struct DetailedText {
  ListingForm form;
  const char* group;  // the lines are those of this group and all below it
  std::string text;
};

void appendDetailedLine(const QV_Node* node, const QV_NodeFacts* facts, void* data) {
  auto* detailed = static_cast<DetailedText*>(data);
  if (!qvtools::withinGroup(node->name, detailed->group)) return;
  if (detailed->form == ListingForm::kJson) {
    appendJsonLine(&detailed->text, *node, *facts);
  } else {
    appendLongLine(&detailed->text, *node, *facts);
  }
}

void appendLinkLine(const char* name, const QV_LinkFact* link, void* data) {
  auto* detailed = static_cast<DetailedText*>(data);
  if (!qvtools::withinGroup(name, detailed->group)) return;
  if (detailed->form == ListingForm::kJson) {
    appendJsonLink(&detailed->text, name, *link);
  } else {
    appendLongLink(&detailed->text, name, *link);
  }
}

void appendLeftOutLines(const QV_NodeList* list, const char* group, std::string* text) {
  const QV_LeftOut* objects = nullptr;
  int count = leftOutObjects(list, &objects);
  for (int i = 0; i < count; ++i) {
    if (qvtools::withinGroup(objects[i].name, group)) appendJsonLeftOut(text, objects[i]);
  }
}

// The group's full name as the nodes have it: "/" first, no "/" last, ""
// for the root.
std::string groupPath(const char* group) {
  std::string path = group[0] == '/' ? group : std::string("/") + group;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

int listFile(const char* fileName, ListingForm form, const char* group) {
  return listFile(fileName, form, group, {});
}

int listFile(const char* fileName, ListingForm form, const char* group,
             const std::vector<int>& shareFds) {
  const std::string path = groupPath(group);
  DetailedText detailed{form, path.c_str(), {}};
  const bool plain = form == ListingForm::kPlain;
  QV_FactsVisitor visit = plain ? nullptr : appendDetailedLine;
  QV_LinkVisitor links = plain ? nullptr : appendLinkLine;
  QV_NodeList* list =
      !shareFds.empty()
          ? scanFileWithShares(fileName, shareFds.data(), static_cast<int>(shareFds.size()) + 1,
                               visit, links, &detailed)
      : plain ? scanFile(fileName)
              : scanFileWithLinks(fileName, visit, links, &detailed);
  if (list == nullptr) {
    std::fprintf(stderr, "Failed to read HDF5 file '%s'\n", fileName);
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(fileName));
    return EXIT_FAILURE;
  }
  if (!path.empty()) {
    const QV_Node* start = findNode(list, path.c_str());
    // A group the scan left out is named with the reason.
    if ((start == nullptr || start->kind != GROUP_NODE) &&
        !qvtools::reportLeftOutHolding("qvshow", fileName, list, path.c_str())) {
      std::fprintf(stderr, "qvshow: no group '%s' in '%s'\n", path.c_str(), fileName);
    }
    if (start == nullptr || start->kind != GROUP_NODE) {
      destroyNodeList(list);
      return EXIT_FAILURE;
    }
  }
  if (form == ListingForm::kPlain) {
    printPlainLines(list, path.c_str());
  } else {
    if (form == ListingForm::kJson) appendLeftOutLines(list, path.c_str(), &detailed.text);
    std::fwrite(detailed.text.data(), 1, detailed.text.size(), stdout);
  }
  // The listing is flushed before the notes on standard error, so that a
  // reader of both streams sees it first.
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  // A listing that leaves objects out is not the whole file.
  bool whole = qvtools::reportLeftOut("qvshow", fileName, list, path.c_str()) == 0;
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
