// Helpers shared by the definition tree tests.
#ifndef QV_TESTS_DEFTREE_SUPPORT_H
#define QV_TESTS_DEFTREE_SUPPORT_H

#include <functional>
#include <string>

#include "deftree/deftree.h"

namespace qvtest {

// Standard error of body, run with the library's verbose flag at level
// (0 or 1); the flag is 0 again afterwards.
std::string stderrWhile(int level, const std::function<void()>& body);

// A new type definition with the given object number and a text in every
// carried text field.
TypeDef_t* makeType(unsigned long objno0, unsigned long objno1);

}  // namespace qvtest

extern "C" {
// Built by a C translation unit: a top group "c-top" with one sub-group
// "c-sub", a dataset "c-data" in it whose type is also in the top group's
// local list, and an attribute. Released with destroyGroupDefTree.
GroupDef_t* buildTreeFromC(TypeDef_t** sharedType);
}

#endif
