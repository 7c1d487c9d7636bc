/*
 * Writes and reads a stream of tagged records held in one string. The append functions each add
 * one record to the end of the caller's string, so a stream is built by calling them in order:
 * header first, end last. readReferenceFrames walks the same layout with a FrameReader, whose
 * position moves past each value it takes, and passes each record to the visitor. Writer and
 * reader must keep the same field order and number widths, since nothing in the stream describes
 * them.
 */
#include "read/reference_frames.h"

#include <cstring>

namespace qv {
namespace {

enum Kind : char { kHeader = 'H', kText = 'T', kLeftOut = 'L', kAttributes = 'A', kEnd = 'E' };

template <typename Number>
void appendNumber(std::string* bytes, Number value) {
  bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length goes first as 8 bytes, so a field may hold any bytes: "abc" takes 8 + 3 = 11.
void appendField(std::string* bytes, const std::string& field) {
  appendNumber<std::uint64_t>(bytes, field.size());
  bytes->append(field);
}

// A frame: its kind, then its fields.
class FrameReader {
 public:
  explicit FrameReader(const std::string& bytes) : bytes_(bytes) {}
  bool atEnd() const { return at_ == bytes_.size(); }
  bool kind(char* kind) {
    if (at_ >= bytes_.size()) return false;
    *kind = bytes_[at_++];
    return true;
  }
  template <typename Number>
  bool number(Number* value) {
    // at_ never passes the size, so this subtraction cannot wrap; adding a huge length to at_
    // could.
    if (bytes_.size() - at_ < sizeof *value) return false;
    std::memcpy(value, bytes_.data() + at_, sizeof *value);
    at_ += sizeof *value;
    return true;
  }
  bool field(std::string* field) {
    std::uint64_t length = 0;
    // A length larger than what remains fails here, before anything is allocated. The position has
    // by then passed the length, so callers give up on the first false.
    if (!number(&length) || bytes_.size() - at_ < length) return false;
    field->assign(bytes_, at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    return true;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

bool readAttributes(FrameReader* reader, std::string* key, NamedDimensions* array) {
  std::uint64_t rank = 0;
  // The limit on rank is checked before the vectors are sized by it.
  if (!reader->field(key) || !reader->field(&array->pairs) ||
      !reader->field(&array->enumMembers) || !reader->number(&rank) || rank > 64) {
    return false;
  }
  // The caller reuses one array for all records, so both vectors are reset to this rank.
  array->names.assign(static_cast<std::size_t>(rank), std::string());
  array->extents.assign(static_cast<std::size_t>(rank), 0);
  for (std::size_t d = 0; d < rank; ++d) {
    if (!reader->field(&array->names[d]) || !reader->number(&array->extents[d])) return false;
  }
  return true;
}

}  // namespace

void appendFrameHeader(std::string* bytes, std::uint32_t share, const FramedObjects& objects) {
  bytes->push_back(kHeader);
  appendNumber(bytes, share);
  appendNumber(bytes, objects.count);
  appendField(bytes, objects.first);
  appendField(bytes, objects.last);
}

void appendTextFrame(std::string* bytes, const std::string& entries) {
  if (entries.empty()) return;
  bytes->push_back(kText);
  appendField(bytes, entries);
}

void appendLeftOutFrame(std::string* bytes, const std::string& name, const std::string& reason) {
  bytes->push_back(kLeftOut);
  appendField(bytes, name);
  appendField(bytes, reason);
}

void appendAttributesFrame(std::string* bytes, const std::string& key,
                           const NamedDimensions& array) {
  bytes->push_back(kAttributes);
  appendField(bytes, key);
  appendField(bytes, array.pairs);
  appendField(bytes, array.enumMembers);
  appendNumber<std::uint64_t>(bytes, array.names.size());
  for (std::size_t d = 0; d < array.names.size(); ++d) {
    appendField(bytes, array.names[d]);
    // A name without an extent is written with 0, keeping the pairs the reader expects.
    appendNumber<std::uint64_t>(bytes, d < array.extents.size() ? array.extents[d] : 0);
  }
}

void appendFrameEnd(std::string* bytes) { bytes->push_back(kEnd); }

bool readReferenceFrames(const std::string& bytes, std::uint32_t share, FramedObjects* objects,
                         ReferenceFrameVisitor* visitor) {
  FrameReader reader(bytes);
  char kind = 0;
  std::uint32_t hisShare = 0;
  // On false, objects may already be partly filled.
  if (!reader.kind(&kind) || kind != kHeader || !reader.number(&hisShare) || hisShare != share ||
      !reader.number(&objects->count) || !reader.field(&objects->first) ||
      !reader.field(&objects->last)) {
    return false;
  }
  std::string first;
  std::string second;
  NamedDimensions array;
  // A visitor may have been told of earlier records when a later one fails.
  while (reader.kind(&kind)) {
    // Bytes after the end record make the stream invalid.
    if (kind == kEnd) return reader.atEnd();
    if (kind == kText) {
      if (!reader.field(&first)) return false;
      if (visitor != nullptr) visitor->text(first);
    } else if (kind == kLeftOut) {
      if (!reader.field(&first) || !reader.field(&second)) return false;
      if (visitor != nullptr) visitor->leftOut(first, second);
    } else if (kind == kAttributes) {
      if (!readAttributes(&reader, &first, &array)) return false;
      if (visitor != nullptr) visitor->attributes(first, array);
    } else {
      return false;
    }
  }
  // The bytes ran out before an end record, so the stream was cut short.
  return false;
}

}  // namespace qv
