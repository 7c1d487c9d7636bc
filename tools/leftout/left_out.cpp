/*
 * Tells the user, on standard error, which objects a listing lacks, why, and what else is missing
 * with them. Both report functions take their records from leftOutObjects and choose by path, in
 * opposite directions: reportLeftOut prints those at or below a group, reportLeftOutHolding the
 * first one at or above a name. The text of a line comes from leftOutLine, which joins the reason
 * to the consequence for that kind of object.
 */
#include "leftout/left_out.h"

#include <cstdarg>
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

// Formats one line of text as printf would.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The measuring call uses up its argument list, so the writing call needs a copy taken
  // beforehand.
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // A formatting error gives a negative length and so an empty string.
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with the same zero.
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

void printLine(const char* program, const char* fileName, const QV_LeftOut& leftOut) {
  std::fprintf(stderr, "%s\n", leftOutLine(program, fileName, leftOut).c_str());
}

}  // namespace

std::string leftOutLine(const char* program, const char* fileName, const QV_LeftOut& leftOut) {
  const char* then = consequence(leftOut.kind);
  // The name as the listing writes it: a control character in it must not
  // reach the terminal or forge a line.
  const std::string name = listedName(leftOut.name);
  // The copy leaves the caller's record alone; its name points into the local string, so it must
  // not outlive this call.
  QV_LeftOut object = leftOut;
  object.name = name.c_str();
  switch (object.reason) {
    // The listed kind comes first and the one left out second: "is both a group and a dataset",
    // then that the dataset is not listed.
    case QV_LEFT_OUT_SHARED_NAME:
      return formatted("%s: '%s' is both %s and %s in '%s'; %s", program, object.name,
                       kindWord(object.listedKind), kindWord(object.kind), fileName, then);
    case QV_LEFT_OUT_LONG_NAME:
      return formatted("%s: '%s' in '%s' has a full name longer than %d characters; %s", program,
                       object.name, fileName, QV_NAME_LENGTH - 1, then);
    case QV_LEFT_OUT_UNREADABLE:
      return formatted("%s: '%s' in '%s' could not be read; %s", program, object.name, fileName,
                       then);
    // The consequence is not used here, as it would say that the object itself is missing.
    case QV_LEFT_OUT_READ_IN_PART:
      return formatted(
          "%s: '%s' in '%s' could not be read whole; some of what it holds is not listed",
          program, object.name, fileName);
    case QV_LEFT_OUT_NO_PARENT:
      return formatted("%s: '%s' in '%s' has no listed group or dataset above it; %s", program,
                       object.name, fileName, then);
    // Every other reason is reported as want of memory, so a new reason needs a case of its own.
    default:
      return formatted("%s: '%s' in '%s' could not be listed for want of memory; %s", program,
                       object.name, fileName, then);
  }
}


// The article is part of the word, to fit after "is both".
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

// Matches whole path components: "/a" takes in "/a" and "/a/b" but not "/ab". The character at
// length may be read only because the prefix matched first.
bool withinGroup(const char* name, const char* group) {
  std::size_t length = std::strlen(group);
  return std::strncmp(name, group, length) == 0 && (name[length] == '\0' || name[length] == '/');
}

int reportLeftOut(const char* program, const char* fileName, const QV_NodeList* list,
                  const char* group) {
  const QV_LeftOut* objects = nullptr;
  int count = leftOutObjects(list, &objects);
  // A negative count is passed on to the caller as it is, and the loop does not run.
  int within = count < 0 ? count : 0;
  for (int i = 0; i < count; ++i) {
    if (!withinGroup(objects[i].name, group)) continue;
    printLine(program, fileName, objects[i]);
    ++within;
  }
  return within;
}

// The test of withinGroup with the sides swapped: for "/a/b/c" a record of "/a/b" matches. It
// stops at the first match in list order, so at most one line is printed; a negative count gives
// false, like an empty list.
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
