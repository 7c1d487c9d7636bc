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
  return readSampleImage();
}
