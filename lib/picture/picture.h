// Pictures of numeric fields: the element types a picture is made of, the
// colour maps, the no-data value, the CF packing of values (scale_factor,
// add_offset, units), the picture's size and rows, colour ranges from
// percentiles, and PNG output. Internal C++ of the library, used by qvlook
// and the report; the pixel work runs on the worker threads (bytes in,
// bytes out), HDF5 only on the calling thread.
#ifndef QV_PICTURE_PICTURE_H
#define QV_PICTURE_PICTURE_H

#include <hdf5.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "nodes/nodes.h"

// libpng's state, kept opaque here.
struct png_struct_def;
struct png_info_def;

namespace qv::picture {

// The numeric element types a picture can be made of, found from a fetched
// node's native type, and what is done with their values one by one.




enum class ElementType {
  Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double, LongDouble
};

// The element type of a native integer or floating-point type, or false for
// any other type (strings, compounds, sizes a machine type does not have).
bool elementTypeOf(hid_t nativeType, ElementType* type);

// Calls f with a value (zero) of the C++ type that stands for type, and
// returns what it returns.
template <typename F>
decltype(auto) withElementType(ElementType type, F&& f) {
  switch (type) {
    case ElementType::Int8: return f(std::int8_t{});
    case ElementType::UInt8: return f(std::uint8_t{});
    case ElementType::Int16: return f(std::int16_t{});
    case ElementType::UInt16: return f(std::uint16_t{});
    case ElementType::Int32: return f(std::int32_t{});
    case ElementType::UInt32: return f(std::uint32_t{});
    case ElementType::Int64: return f(std::int64_t{});
    case ElementType::UInt64: return f(std::uint64_t{});
    case ElementType::Float: return f(float{});
    case ElementType::Double: return f(double{});
    case ElementType::LongDouble: break;
  }
  return f(static_cast<long double>(0));
}

// The element at data, as a long double (which holds every value of every
// element type exactly).
long double elementValue(ElementType type, const void* data);

// The shortest decimal text that reads back as value held in type (value
// must be one of type's values): digits for integers, the shortest
// round-trip form for floating point ("0.25", "1e+20", "nan", "-inf").
std::string numberText(ElementType type, long double value);

// The colour maps: 256 colours each, the first for the smallest value of a
// picture and the last for the largest.



struct ColourMap {
  const char* name;
  const std::uint8_t (*colours)[3];  // 256 entries of red, green, blue
};

// The map of that name ("viridis" or "gray"), or nullptr.
const ColourMap* findColourMap(const char* name);

// The default map, viridis.
const ColourMap& defaultColourMap();

// The no-data value: the one given on the command line, or else the field's
// own attribute _FillValue, missing_value or nodata (the first of them that
// is a numeric scalar). Values equal to it are left out of the picture.




struct NoData {
  bool present = false;
  std::string word;             // as given with -n; empty when from an attribute
  long double value = 0;        // the word's or the attribute's value
  bool fromAttribute = false;
  ElementType attributeType = ElementType::Float;
  std::string attributeName;    // "_FillValue", "missing_value" or "nodata"
};

// The no-data value of the word given with -n. False, after
// "The no-data value '<word>' is not a number.", when the whole word is not
// a decimal number (inf and nan included).
bool noDataFromWord(const std::string& word, NoData* noData);

// The no-data value from the attributes of a fetched dataset node of list,
// fetched here one at a time (an attribute that cannot be fetched is passed
// over); none for an attribute field. A numeric value of one element, of
// rank 0 or with every extent 1 (as netCDF writes them), counts as scalar.
NoData noDataFromAttributes(QV_NodeList* list, const QV_Node& field);

// Whether the no-data value is one of T's values, and which: an integer
// type takes only a whole number within its range; a floating-point type
// takes the word read as T, or the attribute's value rounded to T unless it
// is finite and T cannot hold it.
template <typename T>
bool noDataAs(const NoData& noData, T* value);

// What the summary line says: "none", or the value as the field's type
// holds it (as given when the type does not hold it), followed by the
// attribute's name in brackets when it came from one: "-9999 (_FillValue)".
std::string noDataText(const NoData& noData, ElementType fieldType);

// ---- Implementation -------------------------------------------------------

namespace detail {
inline float parseAs(const char* text, char** end, float) { return std::strtof(text, end); }
inline double parseAs(const char* text, char** end, double) { return std::strtod(text, end); }
inline long double parseAs(const char* text, char** end, long double) {
  return std::strtold(text, end);
}
}  // namespace detail

template <typename T>
bool noDataAs(const NoData& noData, T* value) {
  if (!noData.present) return false;
  if constexpr (std::is_floating_point_v<T>) {
    if (!noData.fromAttribute) {
      // Read in T itself, so that the decimal number is rounded once.
      char* end = nullptr;
      errno = 0;
      T read = detail::parseAs(noData.word.c_str(), &end, T{});
      if (errno == ERANGE && std::isinf(read)) return false;
      *value = read;
      return true;
    }
    T rounded = static_cast<T>(noData.value);
    if (std::isfinite(noData.value) && !std::isfinite(rounded)) return false;
    *value = rounded;
    return true;
  } else {
    long double number = noData.value;
    if (!std::isfinite(number) || number != std::trunc(number)) return false;
    if (number < static_cast<long double>(std::numeric_limits<T>::min()) ||
        number > static_cast<long double>(std::numeric_limits<T>::max())) {
      return false;
    }
    *value = static_cast<T>(number);
    return true;
  }
}

// How a field's stored numbers read as quantities, by the CF conventions:
// value x scale_factor + add_offset, in its units.




struct Packing {
  bool scaled = false;  // the field has scale_factor or add_offset
  double scale = 1;
  double offset = 0;
  std::string units;    // "" when the field has none
};

// The field's scale_factor and add_offset (numeric scalars) and units (a
// string), fetched here; an attribute that is missing or of another form is
// as if absent.
Packing packingFromAttributes(QV_NodeList* list, const QV_Node& field);

// How the summary gives a stored value of type: as stored (numberText), or
// unpacked (value x scale + offset, in double, printed by "%.7g"), followed
// by a blank and the units when there are units.
std::string quantityText(const Packing& packing, ElementType type, long double value);

// rows x cols values of one type, row after row, in a fetched node's
// buffer, or (data NULL) to be read as the slab start, count of a dataset.
struct FieldPlane {
  const void* data = nullptr;
  hsize_t start[QV_MAX_RANK] = {};
  hsize_t count[QV_MAX_RANK] = {};
  ElementType type = ElementType::Float;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  // What the summary line says of the field: its extents and format, and
  // for rank 3 or 4 which plane is shown ("3 x 10 x 10 float, plane [0,:,:]").
  std::string description;
};

// From a plane of values to rows of RGBA pixels: the picture's size, the
// range of the values, and the rows themselves, computed on the library's
// worker threads (bytes in, bytes out: no HDF5 call here).




// The default and the narrowest picture widths the size rule aims at.
constexpr std::uint64_t kDefaultWidth = 1024;
constexpr std::uint64_t kNarrowestWidth = 256;

// How the values become pixels. A plane with more columns than maxWidth is
// reduced: each pixel is the mean of a block of k x k values (the last
// blocks of a row or column may be smaller), k = ceil(cols / maxWidth). One
// with fewer than 256 columns is enlarged: each value becomes k x k pixels,
// k = ceil(256 / cols), but no more than maxWidth / cols (and at least 1).
// Any other plane gives one pixel per value.
struct Geometry {
  bool reduced = false;
  std::uint64_t k = 1;
  std::uint64_t width = 0;   // pixels a row
  std::uint64_t height = 0;  // rows
};
Geometry pictureGeometry(std::uint64_t rows, std::uint64_t cols, std::uint64_t maxWidth);

// The smallest and largest finite values that are not no-data, as long
// doubles (exact for every element type); found is false when there is none.
struct ValueRange {
  bool found = false;
  long double lo = 0;
  long double hi = 0;
};
// A colour range that a few extreme values cannot stretch: the values at
// two percentiles of the plane.




// The percentiles of -r: low below high, both from 0 to 100.
struct Percentiles {
  bool given = false;
  double low = 0;
  double high = 100;
};

// Reads "LOW,HIGH". False, after "The percentiles '<text>' are not LOW,HIGH
// with 0 <= LOW < HIGH <= 100.", for anything else.
bool percentilesFromWord(const std::string& text, Percentiles* percentiles);


// Writing an 8-bit RGBA PNG picture with libpng to an open file, row by row,
// so that a picture never has to be held whole.




// PNG's limit on either side of a picture.
constexpr std::uint64_t kMaxPngSide = 0x7fffffff;  // PNG_UINT_31_MAX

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
  static void onError(png_struct_def* png, const char* message);
  static void onWarning(png_struct_def* png, const char* message);
  static void onWrite(png_struct_def* png, unsigned char* data, std::size_t length);
  static void onFlush(png_struct_def* png);

  std::FILE* file_ = nullptr;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  std::uint32_t width_ = 0;
  int systemError_ = 0;
  char pngError_[128] = "";  // libpng's message (no allocation inside libpng)
};

// ---- The summary line ------------------------------------------------------

// What qvlook's summary line of a picture says.
struct SummaryParts {
  const char* name = "";          // the field's full name
  const FieldPlane* plane = nullptr;
  const Packing* packing = nullptr;
  ValueRange range;               // the least and greatest stored values
  ValueRange colours;             // the stored values the colours span
  bool descending = false;        // a negative scale_factor: ranges turned round
  const Percentiles* percentiles = nullptr;  // given: the colours' percentiles
  const NoData* noData = nullptr;
  std::string output;             // the picture's file name
  Geometry geometry;
  // Escapes text taken from the file (the name, the description, the
  // values' texts and units); nullptr: as it is.
  std::string (*escape)(const char*) = nullptr;
};

// "<name>: <description>, min <lo>, max <hi>[, colours A to B (percentiles
// LOW to HIGH)], no-data <value> -> <output> (<width> x <height>)", without
// the newline. The ranges are in stored order; descending turns them round.
std::string summaryLine(const SummaryParts& parts);

// What qvlook's summary says of a field's extents, format and plane:
// "3 x 10 x 10 float, plane [0,:,:]" (the plane for rank 3 or more, at the
// leading indices start).
std::string planeDescription(const QV_Node& node, const hsize_t* start);

// ---- Passes over a plane that is not held -------------------------------

// Passes over the values of a dataset's slab without holding it: either the
// slab is small enough to be read once and held, or each pass streams it
// from the file again in pieces within the budget. A pass gives its pieces
// in row-major order to a function of (values, count, index of the first).





class PlanePasses {
 public:
  // The slab start, count (both NULL for the whole dataset) of the dataset
  // node in the open file, of values elementSize bytes each, total of them.
  PlanePasses(hid_t file, const QV_Node& node, const hsize_t* start, const hsize_t* count,
              std::size_t elementSize, std::uint64_t total, std::size_t budget);
  // Passes over total values already in memory (a fetched attribute's).
  PlanePasses(const void* values, std::size_t elementSize, std::uint64_t total);

  // Gives every value once, piece by piece; take may run on a thread that
  // is not the caller's and must not call HDF5. False when a read fails (why()
  // then says why).
  using Take = std::function<void(const void* values, std::uint64_t count, std::uint64_t first)>;
  bool pass(const Take& take);

  // One line that says why the last pass failed.
  const std::string& why() const { return why_; }

 private:
  bool holdWhole();
  void failed();

  hid_t file_ = -1;
  const QV_Node* node_ = nullptr;
  const hsize_t* start_ = nullptr;
  const hsize_t* count_ = nullptr;
  const void* given_ = nullptr;  // values in memory already
  std::size_t elementSize_;
  std::uint64_t total_;
  std::size_t budget_ = 0;
  bool triedHolding_ = false;
  std::vector<unsigned char> held_;  // the whole slab, when it fits
  std::string why_;
};

// The ranges of a plane that is not held: its least and greatest values and
// the colours' range between two percentiles, found by passes over it. The
// first pass counts the values by the top digit of an order-preserving key;
// each next one either keeps the few values of the digit that holds a
// wanted rank, or counts the next digit among them.




// range: the least and greatest finite values that are not no-data;
// colours, for percentiles given: the values at the low and high
// percentiles of those values, each interpolated linearly between the two
// values whose ranks hold it (rank p / 100 x (n - 1) of the n values in
// order, as numpy's percentile gives), else range. keepBytes bounds the values a pass keeps for one rank. False
// when a pass fails (passes->why() says why).
// alongside, when not empty, takes every piece of the first pass as well.
bool streamedRanges(PlanePasses* passes, ElementType type, const NoData& noData,
                    const Percentiles* percentiles, std::size_t keepBytes, ValueRange* range,
                    ValueRange* colours, const PlanePasses::Take& alongside = nullptr);

// The picture of a plane that is not held: one pass over its values adds
// each to its block's sum as it streams, and the PNG file is made from the
// block means. A value (or block mean) v gets the colour of index
// round(255 x (v - lo) / (hi - lo)) of the colours' range, clamped to the
// map (so -inf is the first colour and +inf the last); the middle colour
// (128) when hi equals lo or no finite value exists. No-data and NaN values
// are left out of a block's mean; a pixel without values, or whose mean is
// NaN (+inf and -inf in one block), is transparent black; every other pixel
// is opaque. A negative scale_factor (descending) turns the colours round.




struct PixelJob {
  ElementType type = ElementType::Float;
  std::uint64_t rows = 0, cols = 0;
  Geometry geometry;
  const NoData* noData = nullptr;
  ValueRange colours;
  bool descending = false;
  const ColourMap* map = nullptr;
};

// The block sums of one plane.
struct BlockSums {
  std::uint64_t k = 1;       // values a block holds along each side
  std::uint64_t across = 0;  // blocks a row
  std::uint64_t down = 0;    // rows of blocks
  std::vector<double> sums;  // the scaled values' sums of most types
  std::vector<long double> wideSums;  // those of long double values
  std::vector<std::uint64_t> taken;   // how many values each block took
  // The first pass's sums of the values themselves and of their
  // magnitudes, and whether a block holds an infinity; and the positions
  // found from them, when every one is sure to give the colour the sums of
  // the positions give.
  std::vector<long double> rawSums, rawMagnitudes;
  std::vector<std::uint8_t> infinite;
  std::vector<double> positions;
};

class StreamedPicture {
 public:
  // Before the ranges are found: makes room for the raw sums that rawSums()
  // adds to, to be given to streamedRanges' first pass (job's colours are
  // not used yet). False when there is no room (read then reads the plane).
  bool prepare(const PixelJob& job);
  const PlanePasses::Take& rawSums() const { return rawTake_; }
  // The block means for the colours of job: from the raw sums where every
  // one of them is sure to give the colour the exact sum gives, else from
  // one more pass over the plane's values, adding their positions to their
  // blocks. False with why set when the pass fails or there is no room for
  // the sums.
  bool read(PlanePasses* passes, const PixelJob& job, std::string* why);
  // Writes the picture of the block means.
  bool write(PngWriter* png) const;
  // The PNG file's bytes into png; false with why set when they cannot be
  // made.
  bool writeToMemory(std::string* png, std::string* why) const;

 private:
  PixelJob job_;
  BlockSums blocks_;
  PlanePasses::Take rawTake_;
};

// ---- Pictures of a dataset, read within the memory budget ------------------

// The share of the budget the values kept for the percentiles' ranks take.
constexpr std::size_t kKeptShare = 8;
// Why StreamedPicture::read failed when it did not for a read.
extern const char* const kNoRoomForPicture;

// What a dataset's picture is made with. The defaults are the report's: a
// picture 256 pixels wide at most, its colours from the 2nd to the 98th
// percentile of the values.
struct PictureRequest {
  std::uint64_t width = 256;  // as qvlook's -w: the widest picture
  const ColourMap* map = &defaultColourMap();
  Percentiles percentiles{true, 2, 98};
  std::string outputName = "picture.png";  // what the summary line names after "->"
  std::size_t budget = 0;  // bytes of the plane's values at once (0: streamBudget())
  // Escapes the summary's texts from the file (nullptr: as they are).
  std::string (*escape)(const char*) = nullptr;
};

// The picture of a dataset's first plane, or why there is none.
struct PlanePicture {
  bool made = false;
  std::string reason;  // when not made: one line that says why (no newline)
  std::string png;     // the PNG file's bytes
  std::uint64_t width = 0, height = 0;
  // The line qvlook prints for the same field with -r LOW,HIGH -w width
  // -o outputName (no newline), names escaped as the listing escapes them.
  std::string summary;
  // The range the colours span, unpacked (value x scale_factor + add_offset):
  // low has the first colour of the map, high the last. found is false when
  // the plane has no finite value that is not no-data.
  bool rangeFound = false;
  double low = 0, high = 0;
  std::string lowText, highText;  // as the summary gives them, units included
  std::string units;              // the field's units attribute, "" when none
};

// The picture of the first plane (every leading index 0; the last two
// dimensions) of the numeric dataset node of list (described, not fetched),
// in the open file. Its values are streamed slab by slab within
// request.budget and reduced as they stream on the worker threads: each
// pixel is the mean of its block of values, NaN and no-data left out, so
// that a plane of any size takes no more memory than the picture itself
// (the colour range's percentiles are found the same way, reading the plane
// again where they do not fit in the budget). The pixels are exactly those
// qvlook draws with -r LOW,HIGH -w width. No-data is the field's
// _FillValue, missing_value or nodata attribute; scale_factor and
// add_offset unpack the values. HDF5 is called on the calling thread only;
// no handle stays open.
PlanePicture pictureOfDataset(hid_t file, QV_NodeList* list, const QV_Node& dataset,
                              const PictureRequest& request);

// The values of a numeric dataset of rank 1 (or of rank 0: one value)
// reduced to at most `points` points: point i holds the least and the
// greatest value of its run of values (runs as even as whole values make
// them), unpacked as pictureOfDataset unpacks them, NaN and no-data left
// out (a run without values gives NaN for both). Streamed within budget.
struct Envelope {
  bool made = false;
  std::string reason;              // when not made: why
  std::uint64_t values = 0;        // how many values the dataset holds
  std::vector<double> low, high;   // one of each per point
  std::string units;
};
Envelope envelopeOfDataset(hid_t file, QV_NodeList* list, const QV_Node& dataset,
                           std::uint64_t points, std::size_t budget = 0);

}  // namespace qv::picture

#endif
