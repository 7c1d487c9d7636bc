// The shape and storage of a dataset or attribute, as a listing gives them:
// format name, extents, value bytes, layout, chunks and filters.
#include "read/node_facts.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "access/access.h"
#include "access/handle.h"
#include "access/stored_types.h"
#include "nodes/node_fields.h"
#include "read/type_description.h"

namespace qv {
namespace {

// Whether typeIdToFormat may find a name for the type, and makeNativeType
// handles it without a word on standard output (it writes one for time
// types and variable-length sequences, also as members of a compound).
bool mayHaveFormat(hid_t storedType, H5T_class_t typeClass) {
  // Time, bitfield, opaque, reference, enum, array and variable-length sequence types stop here,
  // so describeType leaves them without a format name.
  if (typeClass != H5T_INTEGER && typeClass != H5T_FLOAT && typeClass != H5T_STRING &&
      typeClass != H5T_COMPOUND) {
    return false;
  }
  // Only a compound holds other types.
  return typeClass != H5T_COMPOUND ||
         (!qv::holdsClass(storedType, H5T_VLEN) && !qv::holdsClass(storedType, H5T_TIME));
}

// The format name and native element size of the stored type, as the
// fetch would give them; an empty name when it has none.
void describeType(hid_t storedType, QV_NodeFacts* facts) {
  // The stored size stands in for the native one first, so each early return below still leaves a
  // usable elementSize and an untouched format.
  facts->elementSize = H5Tget_size(storedType);
  facts->storedElementSize = facts->elementSize;
  if (!mayHaveFormat(storedType, static_cast<H5T_class_t>(facts->typeClass))) return;
  Handle native = typeHandle(makeNativeType(storedType));
  if (!native) return;
  facts->elementSize = H5Tget_size(native.get());
  char* format = typeIdToFormat(native.get());
  if (format == nullptr) return;
  copyField(facts->format, sizeof facts->format, format);
  std::free(format);
}

// The bytes of the whole value in its native type: 8-byte elements in extents 3 x 4 give 8 * 3 * 4
// = 96. A scalar has rank 0, skips the loop and gives one element's size. A product that does not
// fit hsize_t gives HSIZE_UNDEF rather than a wrapped number.
hsize_t valueBytes(const QV_NodeFacts& facts) {
  if (facts.empty) return 0;
  hsize_t bytes = facts.elementSize;
  for (int i = 0; i < facts.rank; ++i) {
    if (__builtin_mul_overflow(bytes, facts.dims[i], &bytes)) return HSIZE_UNDEF;
  }
  return bytes;
}

// External files are told apart only under the contiguous layout, by their count in the creation
// list. A failed H5Pget_layout is negative and falls to the default.
int layoutOf(hid_t plist) {
  switch (H5Pget_layout(plist)) {
    case H5D_COMPACT:
      return QV_LAYOUT_COMPACT;
    case H5D_CONTIGUOUS:
      return H5Pget_external_count(plist) > 0 ? QV_LAYOUT_EXTERNAL : QV_LAYOUT_CONTIGUOUS;
    case H5D_CHUNKED:
      return QV_LAYOUT_CHUNKED;
    case H5D_VIRTUAL:
      return QV_LAYOUT_VIRTUAL;
    default:
      return QV_LAYOUT_NONE;
  }
}

// Appends the pipeline's filters to facts in order. i counts the pipeline while filterCount counts
// what was stored, so a filter that can't be read leaves no gap. A negative count from HDF5 skips
// the loop.
void describeFilters(hid_t plist, FilterAnswers* answers, QV_NodeFacts* facts) {
  int count = H5Pget_nfilters(plist);
  for (int i = 0; i < count && facts->filterCount < QV_MAX_FILTERS; ++i) {
    unsigned flags = 0;
    size_t values = 0;
    unsigned config = 0;
    unsigned parameters[QV_MAX_FILTER_VALUES] = {};
    // In and out: HDF5 takes the room in parameters from it and returns the number of values the
    // filter has, which may be larger. It must be set anew for each filter, and is clamped below.
    values = QV_MAX_FILTER_VALUES;
    H5Z_filter_t id = H5Pget_filter2(plist, static_cast<unsigned>(i), &flags, &values,
                                     parameters, 0, nullptr, &config);
    if (id < 0) continue;
    int kept = values < QV_MAX_FILTER_VALUES ? static_cast<int>(values) : QV_MAX_FILTER_VALUES;
    facts->filterValueCounts[facts->filterCount] = kept;
    std::memcpy(facts->filterValues[facts->filterCount], parameters, sizeof parameters);
    QV_FilterFact& filter = facts->filters[facts->filterCount++];
    filter.id = static_cast<int>(id);
    filter.name = filterName(filter.id);
    filter.readable = answers->decodable(filter.id);
  }
}

// The fill value the dataset creation list gives values never written, of
// the stored type.
void describeFill(hid_t plist, hid_t storedType, QV_NodeFacts* facts) {
  H5D_fill_value_t status = H5D_FILL_VALUE_ERROR;
  if (H5Pfill_value_defined(plist, &status) < 0 || status == H5D_FILL_VALUE_UNDEFINED ||
      status == H5D_FILL_VALUE_ERROR) {
    return;
  }
  // The kind is set before the number is read, so a fill value that is not a plain number still
  // shows as user-defined or default.
  facts->fill = status == H5D_FILL_VALUE_USER_DEFINED ? QV_FILL_USER : QV_FILL_DEFAULT;
  auto read = [plist](hid_t memoryType, void* number) {
    return H5Pget_fill_value(plist, memoryType, number) >= 0;
  };
  numberText(storedType, read, facts->fillValue, sizeof facts->fillValue);
}

}  // namespace

ReusedFacts::ReusedFacts() noexcept { std::memset(&facts_, 0, sizeof facts_); }

// Relies on writers filling only the rows below filterCount: after a node with 2 filters, rows 0
// and 1 are zeroed and the others skipped. A row written beyond the count would leak into a later
// node.
QV_NodeFacts* ReusedFacts::clear() noexcept {
  constexpr std::size_t kRowsStart = offsetof(QV_NodeFacts, filterValues);
  constexpr std::size_t kRowsEnd = kRowsStart + sizeof facts_.filterValues;
  // Read before the memsets, which zero the count itself. A count out of range clears every row.
  int rows = facts_.filterCount;
  if (rows < 0 || rows > QV_MAX_FILTERS) rows = QV_MAX_FILTERS;
  auto* bytes = reinterpret_cast<unsigned char*>(&facts_);
  std::memset(bytes, 0, kRowsStart);
  std::memset(bytes + kRowsStart, 0, static_cast<std::size_t>(rows) * sizeof facts_.filterValues[0]);
  std::memset(bytes + kRowsEnd, 0, sizeof facts_ - kRowsEnd);
  return &facts_;
}

// Only the first count_ slots hold a type. H5Tequal is negative on failure, which counts as no
// match.
const TypeAnswers::Answer* TypeAnswers::find(hid_t storedType) const {
  for (int i = 0; i < count_; ++i) {
    if (H5Tequal(kept_[i].type.get(), storedType) > 0) return &kept_[i];
  }
  return nullptr;
}

// The format is copied, but the two descriptions are pointers into answer, so they last only until
// that answer is overwritten.
void TypeAnswers::tell(const Answer& answer, QV_NodeFacts* facts) {
  std::memcpy(facts->format, answer.format, sizeof facts->format);
  facts->elementSize = answer.elementSize;
  facts->storedElementSize = answer.storedElementSize;
  facts->typeJson = answer.json.c_str();
  facts->typeText = answer.text.c_str();
}

// Works in unkept_, so the kept answers stay as they are.
void TypeAnswers::describeText(hid_t storedType, QV_NodeFacts* facts) {
  describeStoredType(storedType, &unkept_.json, &unkept_.text);
  facts->typeJson = unkept_.json.c_str();
  facts->typeText = unkept_.text.c_str();
}

// Needs facts->typeClass set already, as describeType reads it, and an empty format, as
// describeType leaves that alone when the type has no name.
void TypeAnswers::describe(hid_t storedType, QV_NodeFacts* facts) {
  const H5T_class_t typeClass = H5Tget_class(storedType);
  const bool keepable = typeClass == H5T_INTEGER || typeClass == H5T_FLOAT ||
                        (typeClass == H5T_STRING && H5Tis_variable_str(storedType) == 0);
  if (keepable) {
    if (const Answer* found = find(storedType)) {
      tell(*found, facts);
      return;
    }
  }
  describeType(storedType, facts);
  Answer* answer = &unkept_;
  if (keepable) {
    // A copy of its own keeps the type comparable after the caller closes storedType. If copying
    // fails, the answer goes to unkept_ and is simply worked out again next time.
    Handle copy = typeHandle(H5Tcopy(storedType));
    if (copy) {
      answer = &kept_[next_];
      // Slots are replaced in turn: with kKept at 4, a fifth type takes slot 0 again while count_
      // stays at 4.
      next_ = (next_ + 1) % kKept;
      if (count_ < kKept) ++count_;
      answer->type = std::move(copy);
    }
  }
  std::memcpy(answer->format, facts->format, sizeof answer->format);
  answer->elementSize = facts->elementSize;
  answer->storedElementSize = facts->storedElementSize;
  describeStoredType(storedType, &answer->json, &answer->text);
  tell(*answer, facts);
}

void describeValueShape(hid_t storedType, hid_t space, QV_NodeFacts* facts,
                        TypeAnswers* types) {
  H5T_class_t typeClass = H5Tget_class(storedType);
  H5S_class_t spaceClass = H5Sget_simple_extent_type(space);
  int rank = H5Sget_simple_extent_dims(space, facts->dims, nullptr);
  // Described stays unset here, but the type's text is still given when types is there, since it
  // does not depend on the dataspace.
  if (typeClass == H5T_NO_CLASS || spaceClass == H5S_NO_CLASS || rank < 0) {
    if (types != nullptr) types->describeText(storedType, facts);
    return;
  }
  // The class, emptiness and rank come first: describing the type reads the class, and valueBytes
  // reads the other two along with elementSize.
  facts->typeClass = typeClass;
  facts->empty = spaceClass == H5S_NULL ? 1 : 0;
  facts->rank = facts->empty ? 0 : rank;
  if (types != nullptr) {
    types->describe(storedType, facts);
  } else {
    describeType(storedType, facts);
  }
  facts->bytes = valueBytes(*facts);
  facts->described = 1;
}

int FilterAnswers::decodable(int filterId) {
  for (int i = 0; i < count_; ++i) {
    if (answers_[i].id == filterId) return answers_[i].decodable;
  }
  int answer = filterDecodable(filterId);
  // Once the table is full, further filters are still answered, but asked of filterDecodable every
  // time.
  if (count_ < QV_MAX_FILTERS) answers_[count_++] = Answer{filterId, answer};
  return answer;
}

void describeStorage(hid_t dataset, hid_t storedType, hid_t space, FilterAnswers* filters,
                     QV_NodeFacts* facts) {
  facts->storedBytes = H5Dget_storage_size(dataset);
  // The current extents are already in facts, so only the maximum ones are asked for; a scalar or
  // empty dataspace has none.
  if (facts->rank > 0) H5Sget_simple_extent_dims(space, nullptr, facts->maxDims);
  Handle plist = plistHandle(H5Dget_create_plist(dataset));
  if (!plist) return;
  describeFill(plist.get(), storedType, facts);
  facts->layout = layoutOf(plist.get());
  // H5Pget_chunk fails on a list whose layout is not chunked, so the layout has to be known first.
  // A negative rank is stored as 0.
  if (facts->layout == QV_LAYOUT_CHUNKED) {
    int rank = H5Pget_chunk(plist.get(), H5S_MAX_RANK, facts->chunks);
    facts->chunkRank = rank > 0 ? rank : 0;
  }
  describeFilters(plist.get(), filters, facts);
}

}  // namespace qv
