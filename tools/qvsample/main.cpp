// qvsample: writes the sample image file ("write") or reads it back (any
// other single word but -h and --help, which ask for the usage line, and -v
// and --version, which ask for the version line).
#include <cstdio>
#include <cstring>

#include "sample_image.h"
#include "sandbox/sandbox.h"

namespace {
bool asksForHelp(const char* word) {
  return std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0;
}
bool asksForVersion(const char* word) {
  return std::strcmp(word, "-v") == 0 || std::strcmp(word, "--version") == 0;
}
}  // namespace

int main(int argc, char** argv) {
  // The usage line answers a wrong number of words (status 1) and a request
  // for it (status 0).
  bool help = argc == 2 && asksForHelp(argv[1]);
  if (argc != 2 || help) {
    std::printf("Usage: %s read|write\n", argv[0]);
    return help ? 0 : 1;
  }
  if (asksForVersion(argv[1])) {
    std::puts("QVSAMPLE: Version 0.1");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (!qvsandbox::settingsHonoured(argv[0])) return 1;
  if (std::strcmp(argv[1], "write") == 0) return writeSampleImage();
  int status = readSampleImage();
  // Lines that did not reach their reader (a full disk, a closed pipe) are
  // not a successful read.
  if (status == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    std::fprintf(stderr, "Failed to write the lines of the sample image file\n");
    return 1;
  }
  return status;
}
