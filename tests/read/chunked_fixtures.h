// The fixtures of make_chunked.py, made once for the test program.
#ifndef QV_TESTS_READ_CHUNKED_FIXTURES_H
#define QV_TESTS_READ_CHUNKED_FIXTURES_H

#include <string>

#include "fixtures/fixture_files.h"
#include "support/scratch.h"

namespace qvtest {

// The directory they are in; empty when they could not be made.
inline const std::string& chunkedDir() {
  static ScratchDir dir("chunked");
  static const std::string made = makeFixturesIn(dir, "read/make_chunked.py");
  return made;
}

}  // namespace qvtest

#endif
