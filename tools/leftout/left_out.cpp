#include "leftout/left_out.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "leftout/listed_name.h"

namespace qvtools {
namespace {

// What leaving the object out took from the listing.
const char* consequence(NodeKind kind) {
  switch (kind) {
    case GROUP_NODE:
      return "the group and all below it are not listed";
    case DATASET_NODE:
      return "the dataset and its attributes are not listed";
    case DATATYPE_NODE:
      return "the type is not listed";
    case ATTRIBUTE_NODE:
      return "the attribute is not listed";
    default:
      return "it and all below it are not listed";
  }
}

void printLine(const char* program, const char* fileName, const QV_LeftOut& leftOut) {
  const char* then = consequence(leftOut.kind);
  // The name as the listing writes it: a control character in it must not
  // reach the terminal or forge a line.
  const std::string name = listedName(leftOut.name);
  QV_LeftOut object = leftOut;
  object.name = name.c_str();
  switch (object.reason) {
    case QV_LEFT_OUT_SHARED_NAME:
      std::fprintf(stderr, "%s: '%s' is both %s and %s in '%s'; %s\n", program, object.name,
                   kindWord(object.listedKind), kindWord(object.kind), fileName, then);
      break;
    case QV_LEFT_OUT_LONG_NAME:
      std::fprintf(stderr, "%s: '%s' in '%s' has a full name longer than %d characters; %s\n",
                   program, object.name, fileName, QV_NAME_LENGTH - 1, then);
      break;
    case QV_LEFT_OUT_UNREADABLE:
      std::fprintf(stderr, "%s: '%s' in '%s' could not be read; %s\n", program, object.name,
                   fileName, then);
      break;
    case QV_LEFT_OUT_READ_IN_PART:
      std::fprintf(stderr,
                   "%s: '%s' in '%s' could not be read whole; some of what it holds is not "
                   "listed\n",
                   program, object.name, fileName);
      break;
    case QV_LEFT_OUT_NO_PARENT:
      std::fprintf(stderr, "%s: '%s' in '%s' has no listed group or dataset above it; %s\n",
                   program, object.name, fileName, then);
      break;
    default:
      std::fprintf(stderr, "%s: '%s' in '%s' could not be listed for want of memory; %s\n",
                   program, object.name, fileName, then);
      break;
  }
}

}  // namespace

const char* kindWord(NodeKind kind) {
  switch (kind) {
    case ATTRIBUTE_NODE:
      return "an attribute";
    case GROUP_NODE:
      return "a group";
    case DATASET_NODE:
      return "a dataset";
    case DATATYPE_NODE:
      return "a type";
    default:
      return "of an unreckognized type";
  }
}

bool withinGroup(const char* name, const char* group) {
  std::size_t length = std::strlen(group);
  return std::strncmp(name, group, length) == 0 && (name[length] == '\0' || name[length] == '/');
}

int reportLeftOut(const char* program, const char* fileName, const QV_NodeList* list,
                  const char* group) {
  const QV_LeftOut* objects = nullptr;
  int count = leftOutObjects(list, &objects);
  int within = count < 0 ? count : 0;
  for (int i = 0; i < count; ++i) {
    if (!withinGroup(objects[i].name, group)) continue;
    printLine(program, fileName, objects[i]);
    ++within;
  }
  return within;
}

bool reportLeftOutHolding(const char* program, const char* fileName, const QV_NodeList* list,
                          const char* name) {
  const QV_LeftOut* objects = nullptr;
  int count = leftOutObjects(list, &objects);
  for (int i = 0; i < count; ++i) {
    std::size_t length = std::strlen(objects[i].name);
    if (std::strncmp(name, objects[i].name, length) == 0 &&
        (name[length] == '\0' || name[length] == '/')) {
      printLine(program, fileName, objects[i]);
      return true;
    }
  }
  return false;
}

}  // namespace qvtools
