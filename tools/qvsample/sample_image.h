// The sample image file: its description record, its compound type, and
// writing and reading the file "tesk_image_file.hdf" in the current directory.
#ifndef QV_TOOLS_SAMPLE_IMAGE_H
#define QV_TOOLS_SAMPLE_IMAGE_H

#include <hdf5.h>

extern const char* const kSampleFileName;

// The image description, 128 bytes without gaps.
struct TeskInfo {
  int xsize;
  int ysize;
  double xscale;
  double yscale;
  double area_extent[4];
  char pcs_id[64];
  double nodata;
};
static_assert(sizeof(TeskInfo) == 128, "the record has no gaps");

// A new compound type laid out as TeskInfo, or -1.
hid_t createInfoType();

// Builds and writes the sample file. Returns 0, or 1 when it was not written.
int writeSampleImage();

// Reads the sample file back and prints it. Returns 0, or 1 when the file
// could not be read as the sample file.
int readSampleImage();

#endif
