#include "picture/picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// libpng reports its errors by longjmp back to the setjmp of the method
// that called it. Each method below therefore holds nothing but plain values
// between its setjmp and its libpng calls, so that the jump skips no
// destructor.

namespace qv::picture {

namespace {

static_assert(kMaxPngSide == PNG_UINT_31_MAX, "PNG's limit on a side");

// zlib's fastest level, rows unfiltered. The colours of a picture come from
// a map of 256, so a row repeats byte patterns that deflate finds as they
// are, and which the differences of a filter would break up over a noisy
// field: unfiltered rows are the smallest here at every level, and level 1
// writes a 1024 x 512 picture in about half the time of level 6 (at twice
// the size, some 350 KiB).
constexpr int kCompressionLevel = 1;
constexpr int kRowFilter = PNG_FILTER_NONE;

}  // namespace

PngWriter::~PngWriter() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
}

bool PngWriter::begin(std::uint32_t width, std::uint32_t height) {
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  if (info_ == nullptr) {
    std::snprintf(pngError_, sizeof pngError_, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png_))) return false;
  png_set_write_fn(png_, this, onWrite, onFlush);
  png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png_, kCompressionLevel);
  png_set_filter(png_, PNG_FILTER_TYPE_BASE, kRowFilter);
  png_write_info(png_, info_);
  width_ = width;
  return true;
}

bool PngWriter::writeRows(const std::uint8_t* rgba, std::uint32_t count) {
  if (png_ == nullptr) return false;
  if (setjmp(png_jmpbuf(png_))) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    png_write_row(png_, rgba + static_cast<std::size_t>(i) * 4 * width_);
  }
  return true;
}

bool PngWriter::finish() {
  if (png_ == nullptr) return false;
  if (setjmp(png_jmpbuf(png_))) return false;
  png_write_end(png_, nullptr);
  png_destroy_write_struct(&png_, &info_);
  if (std::fflush(file_) != 0 || std::ferror(file_)) {
    systemError_ = errno;
    return false;
  }
  return true;
}

std::string PngWriter::reason() const {
  if (systemError_ != 0) return std::strerror(systemError_);
  return pngError_[0] != '\0' ? pngError_ : "write error";
}

void PngWriter::onError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer->pngError_, sizeof writer->pngError_, "%s", message);
  png_longjmp(png, 1);
}

void PngWriter::onWarning(png_structp, png_const_charp) {}

void PngWriter::onWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, writer->file_) != length) {
    writer->systemError_ = errno;
    png_error(png, "Write Error");
  }
}

void PngWriter::onFlush(png_structp png) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (std::fflush(writer->file_) != 0) {
    writer->systemError_ = errno;
    png_error(png, "Write Error");
  }
}

}  // namespace qv::picture
