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

// The library's lines that say why the fetch failed (a type class it does
// not read, values in files outside the input's directory with the
// QV_FOREIGN_DATA hint, the decoder's reason for a damaged chunk), which a
// quiet run would not show.
void reportLibraryReasons() {
  if (verbose) return;  // printed already
  const char* said = libraryReasons();
  if (said != nullptr) std::fputs(said, stderr);
}

}  // namespace

void reportFailedFetch(const char* input, const char* field, bool libraryNamesFilter) {
  const int filterId = libraryNamesFilter && verbose ? 0 : undecodableFilter(input, field);
  if (filterId != 0) reportUndecodableFilter(field, filterId);
  reportLibraryReasons();
  std::fputs("Failed to fetch data\n", stderr);
}

}  // namespace qvtools
