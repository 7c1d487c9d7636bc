/*
 * Makes the input files for the look tests once per process, runs qvlook on them and reads its PNG
 * pictures back through a Python script. Failures here do not fail a test themselves: they go to
 * stderr and come back as an empty directory name or a Picture without a mode, so callers have to
 * check for those.
 */
#include "look_support.h"

#include <cstdio>
#include <sstream>

namespace looktest {

const std::string& fixtureDir() {
  static qvtest::ScratchDir dir("look-fixtures");
  // The outcome is kept, failure included: later calls return the same empty string without trying
  // again.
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

namespace {

// What png_pixels.py prints of the picture, with the options, as a Picture
// of wordsPerRow(width) words a row.
template <typename WordsPerRow>
Picture readPrinted(const std::string& path, const std::vector<std::string>& options,
                    WordsPerRow wordsPerRow) {
  Picture picture;
  std::vector<std::string> args{path};
  args.insert(args.end(), options.begin(), options.end());
  qvtest::RunResult read = qvtest::runPython("qvlook/png_pixels.py", args);
  if (read.status != 0) {
    std::fprintf(stderr, "%s", read.err.c_str());
    return picture;
  }
  std::istringstream text(read.out);
  text >> picture.mode >> picture.width >> picture.height;
  std::string pixel;
  while (text >> pixel) picture.pixels.push_back(pixel);
  // A 260 x 260 picture needs 67600 words, or 260 with --rows; any other number clears the mode to
  // mark the reading as failed.
  if (picture.pixels.size() != wordsPerRow(picture.width) * picture.height) picture.mode.clear();
  return picture;
}

}  // namespace

Picture readPicture(const std::string& path) {
  return readPrinted(path, {}, [](int width) { return static_cast<std::size_t>(width); });
}

Picture readRowColours(const std::string& path) {
  return readPrinted(path, {"--rows"}, [](int) { return std::size_t{1}; });
}

}  // namespace looktest
