/*
 * Turns the records of one share into a flat run of bytes and back, with the append functions
 * writing and readShareRecords decoding. Each record is a one-byte tag followed by its fields in a
 * fixed order, with no field names and no record length, so writer and reader must agree on order
 * and width field by field. A stream is one header, then nodes, links and left-out objects in the
 * order they were appended, then one end record. The header's withFacts decides how the reader
 * parses each node. Every read goes through one Reader, whose first failure ends the parse.
 */
#include "read/share_records.h"

#include <cstring>
#include <type_traits>

#include "read/node_facts.h"

namespace qv {
namespace {

// The underlying type makes put() write a tag as a single byte, which is what the reader takes it
// into.
enum RecordTag : unsigned char {
  kHeaderTag = 'H',
  kNodeTag = 'N',
  kLinkTag = 'K',
  kLeftOutTag = 'L',
  kEndTag = 'E'
};
// Checked right after the first tag, before any header field is read. It is the stream's only mark
// of its layout.
constexpr std::uint32_t kMagic = 0x51565332;  // "QVS2"

// The width of T is the width in the stream, so the reader must get() the same type: an int
// written where an unsigned char is read would shift everything after it.
template <typename T>
void put(std::string* bytes, T value) {
  static_assert(std::is_trivially_copyable<T>::value, "numbers only");
  bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A four-byte length, then the characters without a terminator: "abc" takes 7 bytes.
void putText(std::string* bytes, const char* text, std::size_t length) {
  put<std::uint32_t>(bytes, static_cast<std::uint32_t>(length));
  bytes->append(text, length);
}

// A text that may be missing (NULL).
void putOptionalText(std::string* bytes, const char* text) {
  // The leading byte keeps a missing text apart from an empty one: nullptr is the single byte 0,
  // while "" is the byte 1 and a length of 0.
  put<unsigned char>(bytes, text != nullptr ? 1 : 0);
  if (text != nullptr) putText(bytes, text, std::strlen(text));
}

// Takes numbers and texts from the front of a stream; any read past its
// end fails, and so does every read after it.
class Reader {
 public:
  // Keeps a pointer into bytes and copies nothing, so the string must outlive the reader and stay
  // unchanged.
  explicit Reader(const std::string& bytes) : at_(bytes.data()), left_(bytes.size()) {}

  template <typename T>
  bool get(T* value) {
    if (left_ < sizeof *value) return fail();
    // Copied rather than read through a cast pointer, because fields follow one-byte tags and
    // texts and so lie at any alignment.
    std::memcpy(value, at_, sizeof *value);
    at_ += sizeof *value;
    left_ -= sizeof *value;
    return true;
  }
  // A text of at most room bytes.
  bool getText(std::string* text, std::size_t room) {
    std::uint32_t length = 0;
    // get() has already taken the length's own bytes off left_, so the comparison is with what
    // really follows. It comes before the copy, so a damaged length never reads past the stream.
    if (!get(&length) || length > room || length > left_) return fail();
    text->assign(at_, length);
    at_ += length;
    left_ -= length;
    return true;
  }
  // A text of fewer than room bytes into a terminated buffer of room.
  bool getField(char* field, std::size_t room) {
    std::uint32_t length = 0;
    // One byte is kept for the terminator: with a room of 8, a length of 7 passes and 8 is
    // refused. A null byte inside is refused too, since the field would then read as a shorter
    // text than was sent.
    if (!get(&length) || length > room - 1 || length > left_ ||
        std::memchr(at_, '\0', length) != nullptr) {
      return fail();
    }
    std::memcpy(field, at_, length);
    field[length] = '\0';
    at_ += length;
    left_ -= length;
    return true;
  }
  // A text that may be missing into *text, with *pointer its characters
  // or nullptr.
  bool getOptionalText(std::string* text, const char** pointer) {
    unsigned char present = 0;
    if (!get(&present) || present > 1) return fail();
    *pointer = nullptr;
    if (present == 0) return true;
    // The pointer set below goes into *text, so it holds only until that string is next assigned.
    if (!getText(text, left_) || text->find('\0') != std::string::npos) return fail();
    *pointer = text->c_str();
    return true;
  }
  // Also true after a failure, which zeroes left_, so it tells of a clean end only when asked
  // after a read that succeeded.
  bool empty() const { return left_ == 0; }

 private:
  bool fail() {
    left_ = 0;
    return false;
  }
  const char* at_;
  std::size_t left_;
};

// Every field of the facts but aliasOf (which the reader knows from the
// identities) is carried below, one by one: a field added to
// them must be added there too, or a merged listing would lose it. The size
// stands guard on the machines where it is known.
#if defined(__x86_64__) && defined(__LP64__)
static_assert(sizeof(QV_NodeFacts) == 6288, "carry the new fields of QV_NodeFacts in the records");
#endif

// A kind arrives as raw bytes, so it is checked against the range of the enumeration before
// anything uses it.
bool isKind(NodeKind kind) { return kind >= ATTRIBUTE_NODE && kind <= DATATYPE_NODE; }

// Every field of the facts, the arrays only as far as they are used.
void appendFacts(std::string* bytes, const QV_NodeFacts& facts) {
  // readFacts and then readLaterFacts take these fields in this same order. Each count goes before
  // the arrays it measures; maxDims, further down, relies on the rank written here.
  put(bytes, facts.described);
  putText(bytes, facts.format, std::strlen(facts.format));
  put(bytes, facts.typeClass);
  put(bytes, facts.empty);
  put(bytes, facts.rank);
  for (int i = 0; i < facts.rank; ++i) put(bytes, facts.dims[i]);
  put(bytes, facts.elementSize);
  put(bytes, facts.bytes);
  put(bytes, facts.layout);
  put(bytes, facts.chunkRank);
  for (int i = 0; i < facts.chunkRank; ++i) put(bytes, facts.chunks[i]);
  put(bytes, facts.filterCount);
  for (int i = 0; i < facts.filterCount; ++i) {
    put(bytes, facts.filters[i].id);
    put(bytes, facts.filters[i].readable);
  }
  put(bytes, facts.storedBytes);
  put(bytes, facts.valueKind);
  putText(bytes, facts.value, facts.valueLength);
  put(bytes, facts.valueWhole);
  putOptionalText(bytes, facts.typeJson);
  putOptionalText(bytes, facts.typeText);
  put(bytes, facts.storedElementSize);
  putOptionalText(bytes, facts.attributeName);
  for (int i = 0; i < facts.rank; ++i) put(bytes, facts.maxDims[i]);
  put(bytes, facts.fill);
  putText(bytes, facts.fillValue, std::strlen(facts.fillValue));
  for (int i = 0; i < facts.filterCount; ++i) {
    const int count = facts.filterValueCounts[i];
    // The count goes out as it is, even above QV_MAX_FILTER_VALUES, but at most that many values
    // follow. The reader's loop has the same two bounds; changing one alone would misalign the
    // rest of the stream.
    put(bytes, count);
    for (int j = 0; j < count && j < QV_MAX_FILTER_VALUES; ++j) put(bytes, facts.filterValues[i][j]);
  }
  putOptionalText(bytes, facts.scaleNames);
  put(bytes, facts.headerAddress);
}

// The texts the facts read from a stream point into, until the next record.
struct FactTexts {
  std::string typeJson;
  std::string typeText;
  std::string attributeName;
  std::string scaleNames;
};

// The fields that came with the type descriptions and the peers' facts.
bool readLaterFacts(Reader* in, QV_NodeFacts* facts, FactTexts* texts) {
  // Runs after readFacts has checked rank and filterCount, which bound the loops below without
  // being checked again.
  if (!in->getOptionalText(&texts->typeJson, &facts->typeJson) ||
      !in->getOptionalText(&texts->typeText, &facts->typeText) ||
      !in->get(&facts->storedElementSize) ||
      !in->getOptionalText(&texts->attributeName, &facts->attributeName)) {
    return false;
  }
  for (int i = 0; i < facts->rank; ++i) {
    if (!in->get(&facts->maxDims[i])) return false;
  }
  if (!in->get(&facts->fill) || !in->getField(facts->fillValue, sizeof facts->fillValue)) {
    return false;
  }
  for (int i = 0; i < facts->filterCount; ++i) {
    int& count = facts->filterValueCounts[i];
    if (!in->get(&count) || count < 0) return false;
    for (int j = 0; j < count && j < QV_MAX_FILTER_VALUES; ++j) {
      if (!in->get(&facts->filterValues[i][j])) return false;
    }
  }
  return in->getOptionalText(&texts->scaleNames, &facts->scaleNames) &&
         in->get(&facts->headerAddress);
}

// Fills the facts held by reused, which the caller then fetches with get(). A false return leaves
// them partly filled.
bool readFacts(Reader* in, ReusedFacts* reused, FactTexts* texts) {
  QV_NodeFacts* facts = reused->clear();
  // The rank is checked in the same condition that reads it, before it bounds the loop over dims;
  // chunkRank and filterCount are treated alike.
  if (!in->get(&facts->described) || !in->getField(facts->format, sizeof facts->format) ||
      !in->get(&facts->typeClass) || !in->get(&facts->empty) || !in->get(&facts->rank) ||
      facts->rank < 0 || facts->rank > H5S_MAX_RANK) {
    return false;
  }
  for (int i = 0; i < facts->rank; ++i) {
    if (!in->get(&facts->dims[i])) return false;
  }
  if (!in->get(&facts->elementSize) || !in->get(&facts->bytes) || !in->get(&facts->layout) ||
      !in->get(&facts->chunkRank) || facts->chunkRank < 0 || facts->chunkRank > H5S_MAX_RANK) {
    return false;
  }
  for (int i = 0; i < facts->chunkRank; ++i) {
    if (!in->get(&facts->chunks[i])) return false;
  }
  if (!in->get(&facts->filterCount) || facts->filterCount < 0 ||
      facts->filterCount > QV_MAX_FILTERS) {
    return false;
  }
  for (int i = 0; i < facts->filterCount; ++i) {
    QV_FilterFact& filter = facts->filters[i];
    if (!in->get(&filter.id) || !in->get(&filter.readable)) return false;
    // The name is not in the stream: a pointer from the writing process would mean nothing here,
    // so it is looked up again from the id.
    filter.name = filterName(filter.id);
  }
  std::string value;
  if (!in->get(&facts->storedBytes) || !in->get(&facts->valueKind) ||
      !in->getText(&value, sizeof facts->value - 1) || !in->get(&facts->valueWhole)) {
    return false;
  }
  // A value may hold null bytes: its length says where it ends.
  std::memcpy(facts->value, value.data(), value.size());
  facts->valueLength = value.size();
  return readLaterFacts(in, facts, texts);
}

void appendId(std::string* bytes, const ObjectId& id) {
  put(bytes, id.fileno);
  put(bytes, id.objno[0]);
  put(bytes, id.objno[1]);
}

bool readId(Reader* in, ObjectId* id) {
  return in->get(&id->fileno) && in->get(&id->objno[0]) && in->get(&id->objno[1]);
}

}  // namespace

void appendShareHeader(std::string* bytes, const ShareHeader& header) {
  put(bytes, kHeaderTag);
  put(bytes, kMagic);
  put(bytes, header.memberCount);
  put(bytes, header.shares);
  put(bytes, header.share);
  put(bytes, header.withFacts);
}

// A node record does not say whether facts follow, so facts must be given for every node of a
// stream whose header has withFacts 1, and for none when it is 0.
void appendSharedNode(std::string* bytes, const QV_Node& node, const QV_NodeFacts* facts,
                      const ObjectId& id) {
  put(bytes, kNodeTag);
  put(bytes, node.kind);
  putText(bytes, node.name, std::strlen(node.name));
  if (facts == nullptr) return;
  appendFacts(bytes, *facts);
  // The reader makes the same choice from the kind it has just read, so an attribute's identity
  // must stay out.
  if (node.kind != ATTRIBUTE_NODE) appendId(bytes, id);
}

void appendSharedLink(std::string* bytes, const char* name, const QV_LinkFact& link) {
  put(bytes, kLinkTag);
  putText(bytes, name, std::strlen(name));
  put(bytes, link.kind);
  // A missing target is sent as an empty text, whereas a missing file stays missing.
  const char* target = link.target != nullptr ? link.target : "";
  putText(bytes, target, std::strlen(target));
  putOptionalText(bytes, link.file);
}

void appendSharedLeftOut(std::string* bytes, const QV_LeftOut& object) {
  put(bytes, kLeftOutTag);
  putText(bytes, object.name, std::strlen(object.name));
  put(bytes, object.kind);
  put(bytes, object.reason);
  put(bytes, object.listedKind);
}

// A stream ending with scanned false is still whole. The merging process then gives up its list,
// whereas for a broken stream it scans the share again.
void appendShareEnd(std::string* bytes, bool scanned) {
  put(bytes, kEndTag);
  put<unsigned char>(bytes, scanned ? 1 : 0);
}

// Each record reaches the visitor as soon as it is checked, so those before a bad one have been
// handed over by the time false is returned. *scanned is set only at the end record.
bool readShareRecords(const std::string& bytes, ShareHeader* header, bool* scanned,
                      ShareVisitor* visitor) {
  Reader in(bytes);
  unsigned char tag = 0;
  std::uint32_t magic = 0;
  if (!in.get(&tag) || tag != kHeaderTag || !in.get(&magic) || magic != kMagic ||
      !in.get(&header->memberCount) || !in.get(&header->shares) || !in.get(&header->share) ||
      !in.get(&header->withFacts) || header->withFacts > 1) {
    return false;
  }
  const bool withFacts = header->withFacts == 1;
  ReusedFacts facts;
  FactTexts texts;
  ObjectId id;
  char name[QV_NAME_LENGTH];
  std::string longName;
  std::string target;
  std::string file;
  while (in.get(&tag)) {
    if (tag == kEndTag) {
      unsigned char whole = 0;
      if (!in.get(&whole) || whole > 1) return false;
      *scanned = whole == 1;
      return in.empty();
    }
    if (tag == kNodeTag) {
      NodeKind kind = UNDEFINED_NODE;
      // The tests run in stream order and stop at the first failure: kind, name, facts, then
      // identity.
      if (!in.get(&kind) || !isKind(kind) || !in.getField(name, sizeof name) ||
          name[0] != '/' || (withFacts && !readFacts(&in, &facts, &texts)) ||
          (withFacts && kind != ATTRIBUTE_NODE && !readId(&in, &id))) {
        return false;
      }
      if (visitor != nullptr) {
        visitor->node(kind, name, withFacts ? facts.get() : nullptr,
                      withFacts && kind != ATTRIBUTE_NODE ? &id : nullptr);
      }
    } else if (tag == kLinkTag) {
      QV_LinkFact link{0, "", nullptr};
      // Links belong only to streams with facts, so one in a plain stream is refused.
      if (!withFacts || !in.getField(name, sizeof name) || name[0] != '/' ||
          !in.get(&link.kind) ||
          (link.kind != QV_LINK_SOFT && link.kind != QV_LINK_EXTERNAL) ||
          !in.getText(&target, bytes.size()) || target.find('\0') != std::string::npos ||
          !in.getOptionalText(&file, &link.file)) {
        return false;
      }
      // Set only after the read, which may move the string's characters.
      link.target = target.c_str();
      if (visitor != nullptr) visitor->link(name, link);
    } else if (tag == kLeftOutTag) {
      SharedLeftOut object;
      // Read into a string, not the name buffer, so QV_NAME_LENGTH does not limit the name of a
      // left-out object.
      if (!in.getText(&longName, bytes.size()) || longName.empty() || longName[0] != '/' ||
          longName.find('\0') != std::string::npos || !in.get(&object.kind) ||
          !in.get(&object.reason) || !in.get(&object.listedKind)) {
        return false;
      }
      object.name = longName.c_str();
      if (visitor != nullptr) visitor->leftOut(object);
    } else {
      // An unknown tag cannot be skipped, as nothing tells where its record ends.
      return false;
    }
  }
  // The bytes ran out between records, or inside none that was begun, without an end record: a
  // header alone, for example, ends here.
  return false;
}

}  // namespace qv
