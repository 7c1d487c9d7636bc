#include "look_support.h"

#include <cstdio>
#include <sstream>

namespace looktest {

const std::string& fixtureDir() {
  static qvtest::ScratchDir dir("look-fixtures");
  static const std::string made = [] {
    qvtest::RunResult fields =
        qvtest::runPython("qvlook/make_look_fields.py", {dir.file("fields.h5")});
    qvtest::RunResult sample = qvtest::run({qvtest::tool("qvsample"), "write"}, dir.path());
    if (fields.status == 0 && sample.status == 0) return dir.path();
    std::fprintf(stderr, "fixtures failed: %s%s", fields.err.c_str(), sample.err.c_str());
    return std::string();
  }();
  return made;
}

std::string fieldsFile() { return fixtureDir() + "/fields.h5"; }
std::string sampleFile() { return fixtureDir() + "/tesk_image_file.hdf"; }

qvtest::RunResult runLook(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv{qvtest::tool("qvlook")};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::run(argv, cwd);
}

Picture readPicture(const std::string& path) {
  Picture picture;
  qvtest::RunResult read = qvtest::runPython("qvlook/png_pixels.py", {path});
  if (read.status != 0) return picture;
  std::istringstream text(read.out);
  text >> picture.mode >> picture.width >> picture.height;
  std::string pixel;
  while (text >> pixel) picture.pixels.push_back(pixel);
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    picture.mode.clear();
  }
  return picture;
}

}  // namespace looktest
