// Writing an 8-bit RGBA PNG picture with libpng to an open file, row by row,
// so that a picture never has to be held whole.
#ifndef QV_TOOLS_QVLOOK_PNG_WRITER_H
#define QV_TOOLS_QVLOOK_PNG_WRITER_H

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvlook {

// PNG's limit on either side of a picture.
constexpr std::uint64_t kMaxPngSide = PNG_UINT_31_MAX;

class PngWriter {
 public:
  // Writes to file, which stays the caller's.
  explicit PngWriter(std::FILE* file) : file_(file) {}
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes the header of a width x height picture (each at most kMaxPngSide).
  bool begin(std::uint32_t width, std::uint32_t height);
  // Writes count rows of 4 x width bytes each, one after the other in rgba.
  bool writeRows(const std::uint8_t* rgba, std::uint32_t count);
  // Writes the end of the picture and flushes the file; false when anything
  // written could not reach it.
  bool finish();

  // The system's reason for the last failure, or libpng's when it has none.
  std::string reason() const;

 private:
  static void onError(png_structp png, png_const_charp message);
  static void onWarning(png_structp png, png_const_charp message);
  static void onWrite(png_structp png, png_bytep data, png_size_t length);
  static void onFlush(png_structp png);

  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::uint32_t width_ = 0;
  int systemError_ = 0;
  char pngError_[128] = "";  // libpng's message (no allocation inside libpng)
};

}  // namespace qvlook

#endif
