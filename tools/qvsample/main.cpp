// qvsample: writes the sample image file ("write") or reads it back (any
// other single word).
#include <cstdio>
#include <cstring>

#include "sample_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("Usage: %s read|write\n", argv[0]);
    return 1;
  }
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
