// The programs' words for what a scan left out of its list: one line on
// standard error per left-out object, naming it, the file and why.
#ifndef QV_TOOLS_LEFTOUT_LEFT_OUT_H
#define QV_TOOLS_LEFTOUT_LEFT_OUT_H

#include <string>

#include "nodes/nodes.h"
#include "read/read.h"

namespace qvtools {

// "an attribute", "a group", "a dataset", "a type", or
// "of an unreckognized type" for any other kind.
const char* kindWord(NodeKind kind);

// Whether the full name is group's or of something below it; every name is
// within the group "" (the root).
bool withinGroup(const char* name, const char* group);

// The line reportLeftOut prints for one left-out object, without its line
// feed.
std::string leftOutLine(const char* program, const char* fileName, const QV_LeftOut& leftOut);

// Prints, for every object the scan of fileName left out of list (within
// group, the root by default), a line such as "qvshow: '/g' is both an
// attribute and a group in 'f.h5'; the group and all below it are not
// listed". Returns how many objects were left out (-1 when the scan could
// not record them all).
int reportLeftOut(const char* program, const char* fileName, const QV_NodeList* list,
                  const char* group = "");

// Prints the line for the left-out object that is name or holds it, if the
// scan left out one. Returns whether it did.
bool reportLeftOutHolding(const char* program, const char* fileName, const QV_NodeList* list,
                          const char* name);

}  // namespace qvtools

#endif
