#include "leftout/named_field.h"

#include <cstdio>
#include <string>

#include "access/access.h"
#include "leftout/left_out.h"
#include "leftout/listed_name.h"
#include "read/read.h"

namespace qvtools {

bool reportNameClash(const char* input, const QV_NodeList* list, const char* field) {
  char objectName[2 * QV_NAME_LENGTH];
  char attributeName[2 * QV_NAME_LENGTH];
  NodeKind other = fieldNameClash(list, field, objectName, attributeName, sizeof objectName);
  if (other == UNDEFINED_NODE) return false;
  std::string attribute = attributeName;
  std::string owner = attribute.substr(0, attribute.rfind('#'));
  const char* otherWord = kindWord(other);
  std::fprintf(stderr,
               "'%s' in '%s' is both an attribute of '%s' and %s; '-f %s' asks for the %s and "
               "'-f %s' for the attribute\n",
               listedName(field).c_str(), input, listedName(owner.c_str()).c_str(), otherWord,
               listedName(objectName).c_str(), otherWord + 2,
               listedName(attributeName).c_str());
  return true;
}

const QV_Node* fetchNamedField(const char* program, const char* input, QV_NodeList* list,
                               const char* field, int (*fetch)(QV_NodeList*)) {
  if (reportNameClash(input, list, field)) return nullptr;
  if (!markNodeForFetch(list, field)) {
    std::fprintf(stderr, "Failed to select field '%s' from file '%s'\n", field, input);
    reportLeftOutHolding(program, input, list, field);
    return nullptr;
  }
  if (!fetch(list)) {
    reportFailedFetch(input, field, fetch == fetchMarkedNodeData);
    return nullptr;
  }
  const QV_Node* node = findFieldNode(list, field);
  if (node == nullptr) std::fprintf(stderr, "Failed to get node '%s' from inputfile\n", field);
  return node;
}

namespace {

// The library's lines that say values lie in files it does not read and
// how to allow them, which a quiet run would not show.
void reportForeignRefusal() {
  if (verbose) return;  // printed already
  const char* said = libraryMessages();
  std::string lines = said != nullptr ? said : "";
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    if (line.find("QV_FOREIGN_DATA=allow") != std::string::npos) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    at = end + 1;
  }
}

}  // namespace

void reportFailedFetch(const char* input, const char* field, bool libraryNamesFilter) {
  const int filterId = libraryNamesFilter && verbose ? 0 : undecodableFilter(input, field);
  if (filterId != 0) reportUndecodableFilter(field, filterId);
  reportForeignRefusal();
  std::fputs("Failed to fetch data\n", stderr);
}

}  // namespace qvtools
