// The field file pair: <prefix>.info, a short text description of one field
// (five "KEY: value" lines), and <prefix>.data, the field's element bytes.
// qvunpack writes a pair, qvpack reads one. Every function that refuses
// something prints its own message to standard error.
#ifndef QV_TOOLS_FIELDPAIR_H
#define QV_TOOLS_FIELDPAIR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "nodes/nodes.h"

namespace fieldpair {

// Longest prefix whose two names still fit buffers of 512 characters.
constexpr std::size_t kMaxPrefixLength = 506;
// Longest names a node record holds.
constexpr std::size_t kMaxNameLength = QV_NAME_LENGTH - 1;
constexpr std::size_t kMaxFormatLength = QV_FORMAT_LENGTH - 1;

// ---- Owners ---------------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ListDestroyer {
  void operator()(QV_NodeList* list) const { destroyNodeList(list); }
};
using OwnedList = std::unique_ptr<QV_NodeList, ListDestroyer>;

struct NodeDestroyer {
  void operator()(QV_Node* node) const { destroyNode(node); }
};
using OwnedNode = std::unique_ptr<QV_Node, NodeDestroyer>;

// ---- Limits and numbers ---------------------------------------------------

// Whether text has at most limit characters; prints
// "The <what> has N characters, at most L are allowed" when it has more.
bool fitsLength(const char* what, const char* text, std::size_t limit);

// The names "<prefix>.info" and "<prefix>.data".
struct PairNames {
  std::string info;
  std::string data;
};
PairNames pairNames(const char* prefix);

enum class Decimal { Read, TooLarge };
// Reads text as a decimal integer: leading white space skipped, an optional
// sign and the digits after it used, the rest ignored; no digits read as 0.
// TooLarge when a positive number does not fit in 64 signed bits; a negative
// one below the range reads as the lowest 64-bit value.
Decimal readDecimal(const char* text, long long* value);

// a x b, or false when the product does not fit in 64 unsigned bits.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t* product);

// ---- Writing a pair (qvunpack) --------------------------------------------

// Size of one element in the node's value buffer: the size of its native
// type (typeId), or elementSize when it holds no type.
std::size_t bufferElementSize(const QV_Node& node);

// A field's extents: a node's own, or those of a dataset of more
// dimensions than a node records, which its values are streamed in.
struct FieldShape {
  int rank = 0;  // 0 for a scalar
  hsize_t dims[H5S_MAX_RANK] = {};
};

// The extents of the node, described from the HDF5 file input: a dataset's
// as the file gives them (any rank a slab stream takes), an attribute's as
// the node records them. False, after a message, when the file does not
// give them.
bool fieldShape(const char* input, const QV_Node& node, FieldShape* shape);

// Elements of the node's value: 1 for ndims 0, else the product of the
// first ndims extents. False, after a message, when the product does not fit
// in 64 bits.
bool nodeElementCount(const QV_Node& node, std::uint64_t* count);
// The same for the extents of the field called name.
bool shapeElementCount(const char* name, const FieldShape& shape, std::uint64_t* count);

// Whether the node's name reads back from a FIELDNAME line as it is: a line
// break would end the line, a carriage return may be taken for a Windows
// line end, and "#" starts a comment. False, after a message, when not.
bool nameFitsInfoLine(const QV_Node& node);

// Writes the five lines describing the node, with elementSize as its
// DATASIZE and shape (the node's own when NULL) as its extents. False when
// the stream reports an error.
bool writeInfo(std::FILE* info, const QV_Node& node, std::size_t elementSize,
               const FieldShape* shape = nullptr);

// Writes count elements of elementSize bytes from the start of node.data in
// one write, straight from the node's buffer. False when fewer were written
// or the stream cannot be flushed.
bool writeData(std::FILE* data, const QV_Node& node, std::size_t elementSize,
               std::uint64_t count);

// Writes the values of the dataset node (described, its values not
// fetched, of the extents shape) from the HDF5 file input, or the slab of count[d] values from
// start[d] along each dimension (both NULL: all), streamed piece by piece
// within the library's memory budget. With writeBack, each piece is
// written back to the disk on a thread of its own once written (for a file
// that must be on the disk before it replaces another, so that the disk's
// work overlaps the writing). Says whether it was done, or whether
// reading the values failed or writing them (errno then the system's
// reason, as the writing thread met it).
enum class Streamed { Done, ReadFailed, WriteFailed };
Streamed streamData(std::FILE* data, const char* input, const QV_Node& node,
                    const FieldShape& shape, const hsize_t* start, const hsize_t* count,
                    bool writeBack);

// ---- Reading a pair (qvpack) ----------------------------------------------

// Whether the open stream is a directory.
bool isDirectory(std::FILE* stream);

// What the info file says; a key that never occurs keeps these values.
struct InfoValues {
  std::string kind;          // "DATASET" or "ATTRIBUTE", "" without a DATATYPE line
  std::string fieldName;     // from its first "/" on
  long long elementSize = 0; // DATASIZE
  bool elementSizeGiven = false;
  std::string format;        // DATAFORMAT word
  std::string dimsText;      // the DIMS text between "[" and "]"

  bool isAttribute() const { return kind == "ATTRIBUTE"; }
};

// Reads the info file line by line. Prints a message for each fault; a line
// without the "KEY: value" form is reported and skipped, every other fault
// ends reading with false. A read error of the stream is reported only with
// debug.
bool readInfo(std::FILE* info, const std::string& infoName, bool debug, InfoValues* values);

// Refuses values that cannot become a node or whose elements would not hold
// DATASIZE bytes: a field name over 255 or a format name over 63 characters,
// no DATASIZE line, a DATASIZE other than the size of a numeric format.
bool checkInfoValues(const InfoValues& values);

// The field's extents as the DIMS text gives them.
struct Extents {
  int rank = 0;
  hsize_t dims[QV_MAX_RANK] = {};
  std::uint64_t elementCount = 0;  // 1 for a scalar

  bool isScalar() const { return dims[0] == 0; }
};

// Parses the dimension list text: pieces split at ",", empty pieces
// skipped, at most four, none negative. False after a message.
bool parseDimensions(const std::string& text, Extents* extents);

// DATASIZE x element count, or false after a message when it does not fit.
bool expectedDataLength(long long elementSize, std::uint64_t elementCount,
                        std::uint64_t* length);

// Finds the data file's length by positioning at its end and compares it
// with expected; prints the size message when they differ.
bool checkDataLength(std::FILE* data, std::uint64_t expected);

struct FreeDeleter {
  void operator()(void* buffer) const { std::free(buffer); }
};
using DataBuffer = std::unique_ptr<char, FreeDeleter>;

// Reads length bytes from the data file's start in one read into a new
// buffer, or gives none after a message.
DataBuffer readData(std::FILE* data, std::uint64_t length);

}  // namespace fieldpair

#endif
