// Shared steps of the qvlook tests: the fixture files, running the program
// and reading its pictures back with an independent reader (PIL).
#ifndef QV_TESTS_QVLOOK_LOOK_SUPPORT_H
#define QV_TESTS_QVLOOK_LOOK_SUPPORT_H

#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace looktest {

// A scratch directory, made once per test program, holding fields.h5
// (make_look_fields.py) and the sample file that qvsample writes
// (tesk_image_file.hdf); "" when either could not be made.
const std::string& fixtureDir();
std::string fieldsFile();
std::string sampleFile();

// Runs qvlook with the arguments in cwd.
qvtest::RunResult runLook(const std::vector<std::string>& args, const std::string& cwd = "");

// A picture as PIL reads it: its mode, size and pixels (eight hex digits
// each, red, green, blue, alpha), row after row; mode "" when PIL could not
// read the file.
struct Picture {
  std::string mode;
  int width = 0;
  int height = 0;
  std::vector<std::string> pixels;
  const std::string& at(int x, int y) const { return pixels[y * width + x]; }
};
Picture readPicture(const std::string& path);

// The same for a large picture, with one entry a row in place of its
// pixels: the row's pixel when all of them are that one, else "mixed".
Picture readRowColours(const std::string& path);

}  // namespace looktest

#endif
