/*
 * Captures what a test body writes to standard error at a chosen verbose level, and builds types
 * with filled texts for the tests to add, copy and release.
 */
#include "deftree_support.h"

#include <cstring>

#include "access/access.h"
#include "support/capture.h"

namespace qvtest {

std::string stderrWhile(int level, const std::function<void()>& body) {
  verbose = level;
  std::string err = captureStderr(body);
  verbose = 0;
  return err;
}

TypeDef_t* makeType(unsigned long objno0, unsigned long objno1) {
  TypeDef_t* type = createTypeDef();
  type->objno[0] = objno0;
  type->objno[1] = objno1;
  // Separate heap copies, so the type owns its texts.
  type->auxTextA = strdup("text A");
  type->auxTextB = strdup("text B");
  type->auxTextC = strdup("text C");
  type->auxTextD = strdup("text D");
  type->auxTextE = strdup("text E");
  type->auxTextF = strdup("text F");
  return type;
}

}  // namespace qvtest
