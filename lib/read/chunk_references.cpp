// The chunk references of a file: for every group its zarr group, for every
// dataset its zarr array metadata and, for each written chunk, where its
// stored bytes lie (or the bytes themselves, inlined), in fsspec's reference
// format, written as they are made.
#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "read/chunk_walk.h"
#include "read/foreign_sources.h"
#include "access/messages.h"
#include "read/read.h"
#include "read/reference_frames.h"
#include "read/reference_json.h"
#include "read/share_plan.h"
#include "read/share_records.h"
#include "read/source_names.h"
#include "read/zarr_attributes.h"
#include "read/zarr_codecs.h"
#include "read/zarr_types.h"

namespace qv {
namespace {

// About how much of a contiguous dataset one reference covers.
constexpr hsize_t kContiguousPiece = hsize_t{8} << 20;
// Variable-length strings are inlined up to this many bytes of values.
constexpr std::size_t kMostVariableText = std::size_t{1} << 20;
// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kWriteBatch = std::size_t{1} << 20;
// The most bytes of neighbouring chunks to inline read at once.
constexpr std::size_t kInlineRun = std::size_t{1} << 20;

// One chunk of the whole array: its extents, an empty one as 1 (zarr takes
// no chunk of extent 0).
std::vector<hsize_t> wholeChunk(const std::vector<hsize_t>& shape) {
  std::vector<hsize_t> chunk(shape);
  for (hsize_t& extent : chunk) extent = std::max<hsize_t>(extent, 1);
  return chunk;
}

// The "refs" object, written entry by entry.
class ReferenceStream {
 public:
  explicit ReferenceStream(std::FILE* out) : out_(out) {
    text_ = "{\"version\": 1, \"refs\": {";
  }
  // The entries of one share of the objects, which others come before:
  // handed to frames as text records.
  explicit ReferenceStream(std::string* frames) : frames_(frames), first_(false) {}
  // Entries made elsewhere, each with the separator before it.
  void entries(const std::string& text) {
    text_.append(text);
    flushSome();
  }
  void flush() { write(); }
  // Hands no more records to frames once they hold more than bytes: a share
  // that would is made again by the writer, which streams it.
  void limitFrames(std::size_t bytes) { frameLimit_ = bytes; }
  bool overflowed() const { return overflowed_; }
  void metadata(const std::string& key, const std::string& json) {
    startEntry(key);
    appendJsonText(&text_, json);
    flushSome();
  }
  void location(const std::string& key, const std::string& url, hsize_t offset, hsize_t bytes) {
    startEntry(key);
    text_.push_back('[');
    text_.append(url);
    text_.append(", ").append(std::to_string(offset)).append(", ");
    text_.append(std::to_string(bytes)).push_back(']');
    flushSome();
  }
  void inlined(const std::string& key, const void* bytes, std::size_t length) {
    startEntry(key);
    text_.append("\"base64:");
    appendBase64(&text_, bytes, length);
    text_.push_back('"');
    flushSome();
  }
  // Ends the object; false when a write failed.
  bool finish() {
    text_.append("\n}}\n");
    write();
    if (failed_) errno = error_;
    return !failed_;
  }

 private:
  void startEntry(const std::string& key) {
    text_.append(first_ ? "\n" : ",\n");
    first_ = false;
    appendJsonText(&text_, key);
    text_.append(": ");
  }
  void flushSome() {
    if (text_.size() >= kWriteBatch) write();
  }
  void write() {
    if (frames_ != nullptr) {
      if (frameLimit_ != 0 && frames_->size() + text_.size() > frameLimit_) overflowed_ = true;
      if (!overflowed_) appendTextFrame(frames_, text_);
      text_.clear();
      return;
    }
    if (!failed_ && std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size()) {
      failed_ = true;
      error_ = errno;
    }
    text_.clear();
  }
  std::FILE* out_ = nullptr;
  std::string* frames_ = nullptr;
  std::string text_;
  bool first_ = true;
  bool failed_ = false;
  int error_ = 0;  // errno of the write that failed
  std::size_t frameLimit_ = 0;  // 0: none
  bool overflowed_ = false;
};

// A zarr key of an object: its full name without the leading '/'.
std::string keyOf(const char* name, const char* part) {
  std::string key = name[0] == '/' ? name + 1 : name;
  if (!key.empty()) key.push_back('/');
  return key + part;
}

std::string lastPart(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string listOf(const std::vector<hsize_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append(std::to_string(values[i]));
  }
  return text + "]";
}

// The value of a string attribute, or "" when there is none.
std::string textAttribute(hid_t object, const char* name) {
  if (H5Aexists(object, name) <= 0) return "";
  Handle attribute = attributeHandle(H5Aopen(object, name, H5P_DEFAULT));
  Handle type = typeHandle(H5Aget_type(attribute.get()));
  if (!type || H5Tget_class(type.get()) != H5T_STRING) return "";
  if (H5Tis_variable_str(type.get()) > 0) {
    char* text = nullptr;
    Handle space = spaceHandle(H5Aget_space(attribute.get()));
    if (H5Sget_simple_extent_npoints(space.get()) != 1 ||
        H5Aread(attribute.get(), type.get(), &text) < 0 || text == nullptr) {
      return "";
    }
    std::string value(text);
    reclaimVariableData(type.get(), space.get(), &text);
    return value;
  }
  std::vector<char> text(H5Tget_size(type.get()) + 1, '\0');
  Handle space = spaceHandle(H5Aget_space(attribute.get()));
  if (H5Sget_simple_extent_npoints(space.get()) != 1 ||
      H5Aread(attribute.get(), type.get(), text.data()) < 0) {
    return "";
  }
  return std::string(text.data());
}

// Everything the references say of one dataset, found before any of it is
// written, so that a dataset left out leaves no key behind.
struct ArrayPlan {
  std::vector<hsize_t> shape;
  std::vector<hsize_t> chunks;
  ZarrType type;
  std::string filters;
  std::string fill;
  NamedDimensions attributes;  // the dimension names still to be made whole
  // The stored chunks (for contiguous values, the pieces cut from them)
  // in the order of their places in the grid of chunks, at origin + address.
  WalkedChunks stored;
  hsize_t origin = 0;
  std::string url;  // as a JSON string, when not the file's own: an external file's
  std::vector<unsigned char> inlined;   // a compact dataset's or text's bytes, in one chunk
  bool hasInlined = false;
};

// Sets the grid of chunks of the given extents over shape, which turns a
// chunk's first element into its place and back.
void setGrid(const std::vector<hsize_t>& shape, const std::vector<hsize_t>& chunks,
             WalkedChunks* grid) {
  grid->rank = static_cast<int>(shape.size());
  for (std::size_t d = 0; d < shape.size(); ++d) {
    grid->chunk[d] = chunks[d] == 0 ? 1 : chunks[d];
    grid->across[d] = std::max<hsize_t>(1, (shape[d] + grid->chunk[d] - 1) / grid->chunk[d]);
  }
}

// The stored chunks of a dataset whose index the walk does not read, found
// by looking each chunk of the grid up in the index (a search each, not a
// walk), and where their addresses count from, checked against HDF5's
// bytes of the first. False when HDF5 cannot tell or the check fails.
bool lookUpStoredChunks(hid_t dataset, const std::vector<hsize_t>& shape,
                        const std::vector<hsize_t>& chunks, WalkedChunks* stored,
                        hsize_t* origin) {
  std::size_t rank = shape.size();
  FileReadPlace place;
  if (rank == 0 || rank > QV_MAX_RANK || !fileReadPlaceOf(dataset, &place)) return false;
  setGrid(shape, chunks, stored);
  std::vector<hsize_t> offset(rank, 0);
  for (std::size_t d = 0; d < rank; ++d) {
    if (shape[d] == 0) return true;
  }
  bool checked = false;
  while (true) {
    StoredChunk chunk;
    if (!storedChunkAt(dataset, offset.data(), &chunk)) return false;
    if (chunk.written) {
      if (!checked && !chunkAddressOrigin(dataset, place, offset.data(), chunk,
                                          std::size_t{64} << 20, origin)) {
        return false;
      }
      checked = true;
      if (chunk.bytes > UINT32_MAX) return false;
      WalkedChunk indexed;
      indexed.position = stored->positionOf(offset.data());
      indexed.filterMask = chunk.filterMask;
      indexed.bytes = static_cast<uint32_t>(chunk.bytes);
      indexed.address = chunk.address;
      stored->list.push_back(indexed);
    }
    // The next chunk of the grid, the last dimension fastest.
    std::size_t d = rank;
    while (d > 0) {
      --d;
      offset[d] += chunks[d];
      if (offset[d] < shape[d]) break;
      offset[d] = 0;
      if (d == 0) return true;
    }
  }
}

class ReferenceMaker {
 public:
  // Writes to out, or (out nullptr) hands one share's records to frames.
  ReferenceMaker(hid_t file, const std::string& url, std::size_t inlineLimit, std::FILE* out,
                 std::string* frames, QV_ReferenceLeftOut leftOut, void* data)
      : file_(file),
        inlineLimit_(inlineLimit),
        stream_(out != nullptr ? ReferenceStream(out) : ReferenceStream(frames)),
        frames_(out != nullptr ? nullptr : frames),
        leftOut_(leftOut),
        data_(data) {
    appendJsonText(&url_, url);
  }

  void object(const QV_Node* node) {
    if (node->kind == GROUP_NODE) group(node->name);
    if (node->kind == DATASET_NODE) dataset(node->name);
  }

  void group(const char* name) {
    Handle group = groupHandle(H5Gopen2(file_, name, H5P_DEFAULT));
    if (!group) {
      leaveOut(name, "it cannot be opened");
      return;
    }
    stream_.metadata(keyOf(name, ".zgroup"), "{\"zarr_format\": 2}");
    stream_.metadata(keyOf(name, ".zattrs"), zarrAttributes(group.get(), ""));
  }

  void dataset(const char* name) {
    Handle dataset = datasetHandle(H5Dopen2(file_, name, H5P_DEFAULT));
    if (!dataset) {
      leaveOut(name, "it cannot be opened");
      return;
    }
    // A netCDF-4 dimension without a variable is no field.
    static const char kDimensionOnly[] = "This is a netCDF dimension but not a netCDF variable";
    if (textAttribute(dataset.get(), "NAME").rfind(kDimensionOnly, 0) == 0) return;
    ArrayPlan plan;
    std::string reason;
    if (!planArray(dataset.get(), name, &plan, &reason)) {
      leaveOut(name, reason);
      return;
    }
    writeArray(dataset.get(), name, plan);
  }

  void leaveOut(const char* name, const std::string& reason) {
    if (frames_ != nullptr) {
      stream_.flush();
      appendLeftOutFrame(frames_, name, reason);
      return;
    }
    if (leftOut_ != nullptr) leftOut_(name, reason.c_str(), data_);
    if (!leftOutJson_.empty()) leftOutJson_.append(", ");
    leftOutJson_.append("{\"name\": ");
    appendJsonText(&leftOutJson_, name, std::strlen(name));
    leftOutJson_.append(", \"reason\": ");
    appendJsonText(&leftOutJson_, reason);
    leftOutJson_.push_back('}');
    ++leftOutCount_;
  }

  void root() { stream_.metadata(".zgroup", "{\"zarr_format\": 2}"); }

  // A share's records, made by another process.
  void entries(const std::string& text) { stream_.entries(text); }
  void arrayAttributes(const std::string& key, const NamedDimensions& array) {
    stream_.metadata(key, attributesJson(array));
  }
  void flushShare() { stream_.flush(); }
  void limitShare(std::size_t bytes) { stream_.limitFrames(bytes); }
  bool shareOverflowed() const { return stream_.overflowed(); }

  // Writes the root's attributes, with the list of what was left out, and
  // ends the references. False when a write failed.
  bool finish() {
    Handle root = groupHandle(H5Gopen2(file_, "/", H5P_DEFAULT));
    std::string extra;
    if (leftOutCount_ > 0) extra = "\"qvcore_left_out\": [" + leftOutJson_ + "]";
    stream_.metadata(".zattrs", zarrAttributes(root.get(), extra));
    return stream_.finish();
  }

  int leftOutCount() const { return leftOutCount_; }

 private:
  bool planArray(hid_t dataset, const char* name, ArrayPlan* plan, std::string* reason);
  bool planChunked(hid_t dataset, hid_t dcpl, ArrayPlan* plan, std::string* reason);
  bool planContiguous(hid_t dataset, hid_t dcpl, std::size_t elementSize, ArrayPlan* plan,
                      std::string* reason);
  bool planExternal(const char* name, hid_t dcpl, std::size_t elementSize, ArrayPlan* plan,
                    std::string* reason);
  bool planVariableText(hid_t dataset, hid_t type, hid_t space, ArrayPlan* plan,
                        std::string* reason);
  std::vector<std::string> dimensionNames(hid_t dataset, const char* name, const ArrayPlan& plan);
  std::string attributesJson(const NamedDimensions& array);
  void writeArray(hid_t dataset, const char* name, const ArrayPlan& plan);
  std::string pieceKey(const char* name, const ArrayPlan& plan, const hsize_t* offset) const;
  // Whether the chunk's bytes are written inlined in place of a reference.
  bool inlines(const ArrayPlan& plan, const WalkedChunk& chunk) const;

  hid_t file_;
  std::string url_;  // as a JSON string
  std::size_t inlineLimit_;
  ReferenceStream stream_;
  std::string* frames_;  // a share's records, or nullptr
  QV_ReferenceLeftOut leftOut_;
  void* data_;
  std::string leftOutJson_;
  int leftOutCount_ = 0;
  std::map<hsize_t, int> phonyDimensions_;  // extent -> number of its made-up name
  FileReadPlace place_;
  bool placeKnown_ = false;
};

bool ReferenceMaker::planArray(hid_t dataset, const char* name, ArrayPlan* plan,
                               std::string* reason) {
  Handle type = typeHandle(H5Dget_type(dataset));
  Handle space = spaceHandle(H5Dget_space(dataset));
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  if (!type || !space || !dcpl) {
    *reason = "it cannot be read";
    return false;
  }
  if (H5Sget_simple_extent_type(space.get()) == H5S_NULL) {
    *reason = "an empty dataspace";
    return false;
  }
  if (!describeZarrType(type.get(), &plan->type, reason)) return false;
  int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 0) {
    *reason = "its extents cannot be read";
    return false;
  }
  plan->shape.resize(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.get(), plan->shape.data(), nullptr);
  H5D_layout_t layout = H5Pget_layout(dcpl.get());
  if (layout == H5D_VIRTUAL) {
    *reason = "a virtual dataset";
    return false;
  }
  if (!placeKnown_) placeKnown_ = fileReadPlaceOf(dataset, &place_);
  if (!placeKnown_) {
    *reason = "its file cannot be read by byte offsets";
    return false;
  }
  std::size_t elementSize = H5Tget_size(type.get());
  // The fill value reads give chunks never written: none where HDF5 never
  // writes one (a read then leaves the reader's zeroed buffer as it was).
  std::vector<unsigned char> fill(elementSize, 0);
  H5D_fill_time_t fillTime = H5D_FILL_TIME_IFSET;
  H5Pget_fill_time(dcpl.get(), &fillTime);
  if (plan->type.kind != ZarrType::Kind::VariableText && fillTime != H5D_FILL_TIME_NEVER &&
      H5Pget_fill_value(dcpl.get(), type.get(), fill.data()) < 0) {
    std::fill(fill.begin(), fill.end(), 0);
  }
  appendZarrFill(plan->type, fill.data(), &plan->fill);
  bool planned = false;
  if (plan->type.kind == ZarrType::Kind::VariableText) {
    planned = planVariableText(dataset, type.get(), space.get(), plan, reason);
  } else if (layout == H5D_CHUNKED) {
    planned = planChunked(dataset, dcpl.get(), plan, reason);
  } else if (layout == H5D_CONTIGUOUS && H5Pget_external_count(dcpl.get()) > 0) {
    planned = planExternal(name, dcpl.get(), elementSize, plan, reason);
  } else if (layout == H5D_CONTIGUOUS) {
    planned = planContiguous(dataset, dcpl.get(), elementSize, plan, reason);
  } else if (layout == H5D_COMPACT) {
    plan->chunks = wholeChunk(plan->shape);
    plan->inlined.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space.get())) *
                         elementSize);
    plan->hasInlined = true;
    planned = H5Dread(dataset, type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
                      plan->inlined.data()) >= 0;
    if (!planned) *reason = "its values cannot be read";
  } else {
    *reason = "a layout zarr cannot describe";
  }
  if (!planned) return false;
  // A fixed array type's extents come after the dataset's, whole in every chunk.
  for (hsize_t extent : plan->type.trailing) {
    plan->shape.push_back(extent);
    plan->chunks.push_back(extent);
  }
  plan->attributes.names = dimensionNames(dataset, name, *plan);
  plan->attributes.extents.assign(plan->shape.begin(), plan->shape.end());
  plan->attributes.enumMembers = plan->type.enumMembers;
  plan->attributes.pairs = zarrAttributes(dataset, dcpl.get(), "");
  return true;
}

bool ReferenceMaker::planChunked(hid_t dataset, hid_t dcpl, ArrayPlan* plan,
                                 std::string* reason) {
  std::size_t rank = plan->shape.size();
  plan->chunks.resize(rank);
  if (H5Pget_chunk(dcpl, static_cast<int>(rank), plan->chunks.data()) != static_cast<int>(rank)) {
    *reason = "its chunk extents cannot be read";
    return false;
  }
  Handle type = typeHandle(H5Dget_type(dataset));
  std::size_t elementSize = H5Tget_size(type.get());
  std::size_t chunkBytes = elementSize;
  for (hsize_t extent : plan->chunks) chunkBytes *= static_cast<std::size_t>(extent);
  if (!describeZarrFilters(dcpl, elementSize, chunkBytes, &plan->filters, reason)) return false;
  WalkedChunks& stored = plan->stored;
  plan->origin = place_.base;  // where the walk's addresses count from
  if (!walkStoredChunks(dataset, nullptr, nullptr, &stored) &&
      (stored.list.clear(), !lookUpStoredChunks(dataset, plan->shape, plan->chunks, &stored,
                                                &plan->origin))) {
    *reason = "its chunk index cannot be read";
    return false;
  }
  // The same file gives the same keys in the same order, whatever order
  // the index keeps its chunks in: their places in the grid, row-major.
  std::sort(stored.list.begin(), stored.list.end(),
            [](const WalkedChunk& a, const WalkedChunk& b) { return a.position < b.position; });
  for (const WalkedChunk& chunk : stored.list) {
    if (chunk.filterMask != 0) {
      *reason = "chunks stored without some of their filters";
      return false;
    }
  }
  return true;
}

// Cuts values that lie as one block from offset into pieces of whole rows,
// as many as divide the rows evenly (zarr's chunks are all of one size) and
// come to about kContiguousPiece bytes.
bool cutRows(std::size_t elementSize, hsize_t offset, ArrayPlan* plan) {
  std::size_t rank = plan->shape.size();
  hsize_t rowBytes = elementSize;
  for (std::size_t d = 1; d < rank; ++d) rowBytes *= plan->shape[d];
  hsize_t rows = rank == 0 ? 1 : plan->shape[0];
  hsize_t perPiece = rows;
  if (rowBytes > 0 && rows * rowBytes > kContiguousPiece) {
    hsize_t most = std::max<hsize_t>(1, kContiguousPiece / rowBytes);
    for (perPiece = most; perPiece > 1 && rows % perPiece != 0;) --perPiece;
  }
  plan->chunks = plan->shape;
  if (rank > 0) plan->chunks[0] = std::max<hsize_t>(perPiece, 1);
  hsize_t pieceBytes = perPiece * rowBytes;
  if (pieceBytes > UINT32_MAX) return false;  // a row past what a chunk may hold
  setGrid(plan->shape, plan->chunks, &plan->stored);
  hsize_t position = 0;
  for (hsize_t first = 0; first < rows && pieceBytes > 0; first += perPiece) {
    WalkedChunk piece;
    piece.position = position++;
    piece.address = offset + first * rowBytes;
    piece.bytes = static_cast<uint32_t>(pieceBytes);
    plan->stored.list.push_back(piece);
  }
  return true;
}

bool ReferenceMaker::planContiguous(hid_t dataset, hid_t dcpl, std::size_t elementSize,
                                    ArrayPlan* plan, std::string* reason) {
  hsize_t offset = 0;
  if (!contiguousOffsetOf(dataset, dcpl, &offset)) {
    plan->chunks = plan->shape;
    if (!plan->chunks.empty()) plan->chunks[0] = std::max<hsize_t>(plan->chunks[0], 1);
    if (H5Dget_storage_size(dataset) == 0) return true;  // never written: all fill
    *reason = "its values have no place in the file";
    return false;
  }
  if (!cutRows(elementSize, offset, plan)) {
    *reason = "its rows are longer than a chunk may be";
    return false;
  }
  return true;
}

// Values in one external file, which the listing would read (it lies in
// the file's directory or below it), are referenced in that file by its
// absolute path; spread over several, they are not.
bool ReferenceMaker::planExternal(const char* name, hid_t dcpl, std::size_t elementSize,
                                  ArrayPlan* plan, std::string* reason) {
  Handle opened = openDatasetForValues(file_, name);
  if (!opened || !valuesComeFromOwnDirectory(file_, name, opened.get())) {
    *reason = "values in external files outside the file's directory";
    return false;
  }
  std::string written;
  std::string externalPrefix;
  std::string virtualPrefix;
  off_t offset = 0;
  hsize_t size = 0;
  if (H5Pget_external_count(dcpl) != 1 || !externalFileNameAt(dcpl, 0, &written) ||
      H5Pget_external(dcpl, 0, 0, nullptr, &offset, &size) < 0 ||
      !sourcePrefixesOf(opened.get(), &externalPrefix, &virtualPrefix)) {
    *reason = "values spread over several external files";
    return false;
  }
  char* real = realpath(externalFileName(externalPrefix, written).c_str(), nullptr);
  if (real == nullptr) {
    *reason = "an external file that is not there";
    return false;
  }
  appendJsonText(&plan->url, real, std::strlen(real));
  std::free(real);
  if (!cutRows(elementSize, static_cast<hsize_t>(offset), plan)) {
    *reason = "its rows are longer than a chunk may be";
    return false;
  }
  return true;
}

// Variable-length strings are read whole and inlined as one chunk in the
// form numcodecs' vlen-utf8 and vlen-bytes codecs decode: the number of
// items, then each item's length and bytes, all lengths 4-byte little-endian.
bool ReferenceMaker::planVariableText(hid_t dataset, hid_t type, hid_t space, ArrayPlan* plan,
                                      std::string* reason) {
  static const char kTooLong[] = "variable-length strings of more than 1 MiB";
  // HDF5 1.10's H5Dvlen_get_buf_size writes past a buffer of its own for
  // a scalar dataspace: the one string is measured once it is read.
  const bool scalar = H5Sget_simple_extent_type(space) == H5S_SCALAR;
  hsize_t textBytes = 0;
  if (!scalar && (H5Dvlen_get_buf_size(dataset, type, space, &textBytes) < 0 ||
                  textBytes > kMostVariableText)) {
    *reason = kTooLong;
    return false;
  }
  hssize_t count = H5Sget_simple_extent_npoints(space);
  std::vector<char*> texts(static_cast<std::size_t>(count), nullptr);
  if (H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, texts.data()) < 0) {
    *reason = "its values cannot be read";
    return false;
  }
  if (scalar && !texts.empty() && texts[0] != nullptr &&
      std::strlen(texts[0]) + 1 > kMostVariableText) {
    reclaimVariableData(type, space, texts.data());
    *reason = kTooLong;
    return false;
  }
  auto appendLength = [plan](std::size_t length) {
    for (int i = 0; i < 4; ++i) plan->inlined.push_back(static_cast<unsigned char>(length >> (8 * i)));
  };
  appendLength(texts.size());
  for (const char* text : texts) {
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    appendLength(length);
    plan->inlined.insert(plan->inlined.end(), text, text + length);
  }
  reclaimVariableData(type, space, texts.data());
  plan->chunks = wholeChunk(plan->shape);
  plan->hasInlined = true;
  plan->filters = plan->type.utf8 ? "{\"id\": \"vlen-utf8\"}" : "{\"id\": \"vlen-bytes\"}";
  return true;
}

// The names of the dataset's dimensions for xarray: the last part of the
// name of the first dimension scale attached to each, the dataset's own for
// a scale, or "" for one that attributesJson names after its extent.
std::vector<std::string> ReferenceMaker::dimensionNames(hid_t dataset, const char* name,
                                           const ArrayPlan& plan) {
  std::vector<std::string> names(plan.shape.size());
  long needed = dimensionScaleNames(file_, name, nullptr, 0);
  if (needed > 0) {
    std::vector<char> text(static_cast<std::size_t>(needed));
    if (dimensionScaleNames(file_, name, text.data(), text.size()) == needed) {
      std::size_t d = 0;
      const char* line = text.data();
      while (*line != '\0' && d < names.size()) {
        const char* end = std::strchr(line, '\n');
        std::string scales(line, end != nullptr ? end : line + std::strlen(line));
        names[d++] = lastPart(scales.substr(0, scales.find('\t')));
        line = end != nullptr ? end + 1 : line + std::strlen(line);
      }
    }
  } else if (plan.shape.size() - plan.type.trailing.size() == 1 &&
             textAttribute(dataset, "CLASS") == "DIMENSION_SCALE") {
    names[0] = lastPart(name);
  }
  return names;
}

// An array's attributes, then its dimensions' names (phony_dim_N for one
// without a name, N numbering the extents met so far without a scale) and
// its enum members.
std::string ReferenceMaker::attributesJson(const NamedDimensions& array) {
  std::string json = array.pairs.size() > 2 ? array.pairs.substr(0, array.pairs.size() - 1) + ", "
                                            : std::string("{");
  json.append("\"_ARRAY_DIMENSIONS\": [");
  for (std::size_t d = 0; d < array.names.size(); ++d) {
    std::string name = array.names[d];
    if (name.empty()) {
      auto found = phonyDimensions_.emplace(array.extents[d],
                                            static_cast<int>(phonyDimensions_.size()));
      name = "phony_dim_" + std::to_string(found.first->second);
    }
    if (d > 0) json.append(", ");
    appendJsonText(&json, name);
  }
  json.push_back(']');
  if (!array.enumMembers.empty()) {
    json.append(", \"qvcore_enum_members\": ").append(array.enumMembers);
  }
  return json + "}";
}

// The key of the chunk whose first element is at offset: its place in the
// grid of chunks along the dataset's dimensions, then 0 along each of a
// fixed array type's.
std::string ReferenceMaker::pieceKey(const char* name, const ArrayPlan& plan,
                                     const hsize_t* offset) const {
  std::size_t rank = plan.shape.size() - plan.type.trailing.size();
  std::string part;
  for (std::size_t d = 0; d < plan.shape.size(); ++d) {
    if (d > 0) part.push_back('.');
    // Contiguous and compact values are cut along the first dimension
    // alone: their other places are 0.
    bool placed = d < rank && d < kMostIndexedRank && plan.chunks[d] > 0;
    part.append(placed ? std::to_string(offset[d] / plan.chunks[d]) : "0");
  }
  if (part.empty()) part = "0";
  return keyOf(name, part.c_str());
}

void ReferenceMaker::writeArray(hid_t dataset, const char* name, const ArrayPlan& plan) {
  (void)dataset;
  std::string zarray = "{\"chunks\": " + listOf(plan.chunks) +
                       ", \"compressor\": null, \"dtype\": " + plan.type.dtype +
                       ", \"fill_value\": " + plan.fill + ", \"filters\": " +
                       (plan.filters.empty() ? std::string("null") : "[" + plan.filters + "]") +
                       ", \"order\": \"C\", \"shape\": " + listOf(plan.shape) +
                       ", \"zarr_format\": 2}";
  stream_.metadata(keyOf(name, ".zarray"), zarray);
  const std::vector<std::string>& names = plan.attributes.names;
  if (frames_ != nullptr && std::find(names.begin(), names.end(), "") != names.end()) {
    // Its made-up names count what the shares before this one met.
    stream_.flush();
    appendAttributesFrame(frames_, keyOf(name, ".zattrs"), plan.attributes);
  } else {
    stream_.metadata(keyOf(name, ".zattrs"), attributesJson(plan.attributes));
  }
  if (plan.hasInlined) {
    const hsize_t first[kMostIndexedRank] = {};
    stream_.inlined(pieceKey(name, plan, first), plan.inlined.data(), plan.inlined.size());
  }
  const std::vector<WalkedChunk>& chunks = plan.stored.list;
  const std::string& url = plan.url.empty() ? url_ : plan.url;
  std::vector<unsigned char> run;
  hsize_t first[kMostIndexedRank] = {};
  for (std::size_t i = 0; i < chunks.size();) {
    // Chunks small enough to inline that lie end to end in the file are
    // read together, one read a run: one read a chunk costs more than the
    // rest of its reference.
    std::size_t end = i;
    std::size_t runBytes = 0;
    while (end < chunks.size() && inlines(plan, chunks[end]) &&
           (end == i || chunks[end].address == chunks[end - 1].address + chunks[end - 1].bytes) &&
           (end == i || runBytes + chunks[end].bytes <= kInlineRun)) {
      runBytes += chunks[end].bytes;
      ++end;
    }
    bool read = false;
    if (end > i) {
      run.resize(runBytes);
      read = readFileBytes(place_.descriptor, plan.origin + chunks[i].address, run.data(),
                           run.size());
    }
    if (!read) end = i + 1;
    std::size_t at = 0;
    for (; i < end; ++i) {
      const WalkedChunk& chunk = chunks[i];
      plan.stored.offsetOf(chunk.position, first);
      std::string key = pieceKey(name, plan, first);
      if (read) {
        stream_.inlined(key, run.data() + at, chunk.bytes);
        at += chunk.bytes;
      } else {
        stream_.location(key, url, plan.origin + chunk.address, chunk.bytes);
      }
    }
  }
}

bool ReferenceMaker::inlines(const ArrayPlan& plan, const WalkedChunk& chunk) const {
  return chunk.bytes <= inlineLimit_ && plan.url.empty();
}

// A share's records, written by the maker as one process would.
class ShareCopier final : public ReferenceFrameVisitor {
 public:
  explicit ShareCopier(ReferenceMaker* maker) : maker_(maker) {}
  void text(const std::string& entries) override { maker_->entries(entries); }
  void leftOut(const std::string& name, const std::string& reason) override {
    maker_->leaveOut(name.c_str(), reason);
  }
  void attributes(const std::string& key, const NamedDimensions& array) override {
    maker_->arrayAttributes(key, array);
  }

 private:
  ReferenceMaker* maker_;
};

struct ListDeleter {
  void operator()(QV_NodeList* list) const { destroyNodeList(list); }
};
using OwnedList = std::unique_ptr<QV_NodeList, ListDeleter>;

// The groups and datasets of list from node first on, in the scan's order:
// what the references describe.
std::vector<const QV_Node*> objectsOf(const QV_NodeList* list, int first) {
  std::vector<const QV_Node*> objects;
  for (int i = first; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    if (node->kind == GROUP_NODE || node->kind == DATASET_NODE) objects.push_back(node);
  }
  return objects;
}

// The member of the root an object lies in (or is).
std::string topMemberOf(const char* name) {
  const char* start = name[0] == '/' ? name + 1 : name;
  const char* slash = std::strchr(start, '/');
  return slash != nullptr ? std::string(start, slash) : std::string(start);
}

// Where the first share's objects end: at the first object in or below the
// root member that starts the second share, as the scan's split plans it.
// A place too early or too late costs time, never bytes: the workers'
// references are written only where they fit.
std::size_t firstShareEnd(hid_t file, const std::vector<const QV_Node*>& objects,
                          int processes) {
  if (processes < 2) return objects.size();
  Handle root = groupHandle(H5Gopen2(file, "/", H5P_DEFAULT));
  if (!root) return objects.size();
  const SharePlan plan = planShares(root.get(), processes);
  if (plan.shares < 2) return objects.size();
  const ssize_t length = H5Lget_name_by_idx(root.get(), ".", H5_INDEX_NAME, H5_ITER_INC,
                                            plan.firstOf(1), nullptr, 0, H5P_DEFAULT);
  if (length < 0) return objects.size();
  std::vector<char> member(static_cast<std::size_t>(length) + 1, '\0');
  H5Lget_name_by_idx(root.get(), ".", H5_INDEX_NAME, H5_ITER_INC, plan.firstOf(1),
                     member.data(), member.size(), H5P_DEFAULT);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (std::strcmp(topMemberOf(objects[i]->name).c_str(), member.data()) >= 0) return i;
  }
  return objects.size();
}

// Reads the workers' references on a thread of its own while this one
// scans and makes the first share, and waits for it however that ends.
class ShareGathering {
 public:
  ShareGathering(const int* fds, int count) : fds_(fds, fds + count), texts_(fds_.size()) {
    try {
      if (!fds_.empty()) thread_ = std::thread(readShareStreams, std::cref(fds_), &texts_);
    } catch (const std::system_error&) {
      // Without a thread the workers wait on their pipes until they are read.
    }
  }
  ~ShareGathering() { finish(); }
  // The references of share (1 on), whole or not, once every worker is done.
  std::string* records(std::size_t share) {
    finish();
    return &texts_[share - 1];
  }

 private:
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (thread_.joinable()) {
      thread_.join();
    } else {
      readShareStreams(fds_, &texts_);
    }
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  std::vector<int> fds_;
  std::vector<std::string> texts_;
  std::thread thread_;
  bool finished_ = false;
};

// Where a worker's references go: at the place of its first object from
// next on, when the objects there are the ones it describes; else
// objects.size().
std::size_t placeOf(const FramedObjects& framed, const std::vector<const QV_Node*>& objects,
                    std::size_t next) {
  if (framed.count == 0) return objects.size();
  for (std::size_t i = next; i < objects.size(); ++i) {
    if (framed.first != objects[i]->name) continue;
    const std::size_t last = i + static_cast<std::size_t>(framed.count) - 1;
    if (framed.count > objects.size() - i || framed.last != objects[last]->name) break;
    return i;
  }
  return objects.size();
}

int writeMergedReferences(const char* fileName, const char* url, std::size_t inlineLimit,
                          std::FILE* out, QV_ReferenceLeftOut leftOut, void* data,
                          const int* scanFds, const int* referenceFds, int processes) {
  ShareGathering gathering(referenceFds, processes - 1);
  OwnedList list(processes > 1
                     ? scanFileWithShares(fileName, scanFds, processes, nullptr, nullptr, nullptr)
                     : scanFile(fileName));
  if (!list) return -1;
  const std::vector<const QV_Node*> objects = objectsOf(list.get(), 0);
  QuietProbe quiet;
  Handle file = fileHandle(H5Fopen(fileName, H5F_ACC_RDONLY, H5P_DEFAULT));
  if (!file) return -1;
  ReferenceMaker maker(file.get(), url, inlineLimit, out, nullptr, leftOut, data);
  maker.root();
  std::size_t next = 0;  // the first object whose references are not written
  auto makeUpTo = [&](std::size_t end) {
    for (; next < end; ++next) maker.object(objects[next]);
  };
  makeUpTo(firstShareEnd(file.get(), objects, processes));
  for (int share = 1; share < processes; ++share) {
    std::string* records = gathering.records(static_cast<std::size_t>(share));
    FramedObjects framed;
    const auto own = static_cast<std::uint32_t>(share);
    if (readReferenceFrames(*records, own, &framed, nullptr)) {
      const std::size_t place = placeOf(framed, objects, next);
      if (place < objects.size()) {
        makeUpTo(place);
        ShareCopier copier(&maker);
        readReferenceFrames(*records, own, &framed, &copier);
        next += static_cast<std::size_t>(framed.count);
      }
    } else {
      verboseMessage("Making the references of share %d of %s here: its worker gave none "
                     "whole\n", share, fileName);
    }
    std::string().swap(*records);
  }
  makeUpTo(objects.size());
  const QV_LeftOut* leftOutObjectList = nullptr;
  int count = leftOutObjects(list.get(), &leftOutObjectList);
  for (int i = 0; i < count; ++i) {
    if (leftOutObjectList[i].kind != ATTRIBUTE_NODE) {
      maker.leaveOut(leftOutObjectList[i].name, "the scan could not list it");
    }
  }
  list.reset();
  if (!maker.finish()) return -1;
  return maker.leftOutCount() > 0 ? 1 : 0;
}

bool writeShareReferences(const char* fileName, const char* url, std::size_t inlineLimit,
                          int share, int processes, int scanFd, int referenceFd) {
  int first = 0;
  OwnedList list(scanFileShareKept(fileName, share, processes, scanFd, &first));
  // The merging scan goes on once it has this share's records.
  close(scanFd);
  if (!list) return false;
  const std::vector<const QV_Node*> objects = objectsOf(list.get(), first);
  FramedObjects framed;
  framed.count = objects.size();
  if (!objects.empty()) {
    framed.first = objects.front()->name;
    framed.last = objects.back()->name;
  }
  std::string frames;
  appendFrameHeader(&frames, static_cast<std::uint32_t>(share), framed);
  if (!objects.empty()) {
    QuietProbe quiet;
    Handle file = fileHandle(H5Fopen(fileName, H5F_ACC_RDONLY, H5P_DEFAULT));
    if (!file) return false;
    ReferenceMaker maker(file.get(), url, inlineLimit, nullptr, &frames, nullptr, nullptr);
    // The writer holds the workers' records until their turn comes: together
    // they keep within half the memory budget, and a share of more (fields
    // of very many chunks) is left to the writer, which streams it.
    maker.limitShare(streamBudget() / (2 * static_cast<std::size_t>(processes)));
    for (const QV_Node* object : objects) {
      maker.object(object);
      if (maker.shareOverflowed()) return false;
    }
    maker.flushShare();
    if (maker.shareOverflowed()) return false;
  }
  appendFrameEnd(&frames);
  return writeShareBytes(referenceFd, frames);
}

}  // namespace
}  // namespace qv

extern "C" {

int writeChunkReferences(const char* fileName, const char* url, size_t inlineLimit, FILE* out,
                         QV_ReferenceLeftOut leftOut, void* data) {
  return writeChunkReferencesWithShares(fileName, url, inlineLimit, out, leftOut, data, nullptr,
                                        nullptr, 1);
}

int writeChunkReferencesWithShares(const char* fileName, const char* url, size_t inlineLimit,
                                   FILE* out, QV_ReferenceLeftOut leftOut, void* data,
                                   const int* scanFds, const int* referenceFds, int processes) {
  if (fileName == nullptr || url == nullptr || out == nullptr || processes < 1 ||
      (processes > 1 && (scanFds == nullptr || referenceFds == nullptr))) {
    return -1;
  }
  try {
    return qv::writeMergedReferences(fileName, url, inlineLimit, out, leftOut, data, scanFds,
                                     referenceFds, processes);
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int writeChunkReferencesShare(const char* fileName, const char* url, size_t inlineLimit,
                              int share, int processes, int scanFd, int referenceFd) {
  if (fileName == nullptr || url == nullptr || share < 1 || share >= processes) return 0;
  try {
    return qv::writeShareReferences(fileName, url, inlineLimit, share, processes, scanFd,
                                    referenceFd)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
