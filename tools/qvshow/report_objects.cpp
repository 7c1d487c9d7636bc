/*
 * Keeps what a scan tells about a file in one flat vector and then ties it into a tree. During the
 * scan keepObject and keepLink append copies, so nothing here points into the visitor's data
 * afterwards. buildTree runs once, after the scan: it finds each entry's holder by name and stores
 * the entry's index there. Indices are used because the vector may move its elements while it
 * grows. The methods of ReportObject derive chunk figures from the copied facts.
 */
#include "qvshow/report_objects.h"

#include <unordered_map>

#include "qvshow/fact_words.h"

namespace qvshow {
namespace {

// Copies in three stages: identity for every node, type and value facts for described ones, and
// storage facts for datasets. An early return leaves the later fields at their defaults, so a
// group has no chunks and QV_LAYOUT_NONE. Pointers that may be null are tested first, since a
// std::string cannot be assigned from null.
ReportObject objectOf(const QV_Node& node, const QV_NodeFacts& facts) {
  ReportObject object;
  object.name = node.name;
  object.kind = node.kind;
  if (facts.typeText != nullptr) object.typeText = facts.typeText;
  if (facts.aliasOf != nullptr) object.aliasOf = facts.aliasOf;
  if (facts.attributeName != nullptr) object.attributeName = facts.attributeName;
  object.headerAddress = facts.headerAddress;
  object.described = facts.described != 0;
  if (!object.described) return object;
  object.format = facts.format;
  object.typeClass = facts.typeClass;
  object.empty = facts.empty != 0;
  object.dims.assign(facts.dims, facts.dims + facts.rank);
  object.elementSize = facts.elementSize;
  object.valueBytes = storedValueBytes(facts);
  object.valueKind = facts.valueKind;
  // Copied by length, so a value holding a zero byte is not cut short there.
  object.value.assign(facts.value, facts.valueLength);
  object.valueWhole = facts.valueWhole != 0;
  if (node.kind != DATASET_NODE) return object;
  object.maxDims.assign(facts.maxDims, facts.maxDims + facts.rank);
  object.layout = facts.layout;
  object.chunks.assign(facts.chunks, facts.chunks + facts.chunkRank);
  for (int i = 0; i < facts.filterCount; ++i) {
    ReportFilter filter;
    filter.id = facts.filters[i].id;
    if (facts.filters[i].name != nullptr) filter.name = facts.filters[i].name;
    filter.readable = facts.filters[i].readable != 0;
    filter.values.assign(facts.filterValues[i],
                         facts.filterValues[i] + facts.filterValueCounts[i]);
    object.filters.push_back(filter);
  }
  object.storedBytes = facts.storedBytes;
  object.fill = facts.fill;
  object.fillValue = facts.fillValue;
  if (facts.scaleNames != nullptr) object.scaleNames = facts.scaleNames;
  return object;
}

// The full name of the group or object the name lies in: the text before
// its last "/" ("" for the root); for an attribute, its owner's.
std::string placeOf(const ReportObject& object) {
  // An attribute's own name may contain "/", so its length is cut off instead of searching for the
  // last slash. "/a/b/m/s" with attribute name "m/s" gives "/a/b"; the extra one removed is the
  // separating slash.
  if (object.kind == ATTRIBUTE_NODE && !object.attributeName.empty() &&
      object.name.size() > object.attributeName.size()) {
    return object.name.substr(0, object.name.size() - object.attributeName.size() - 1);
  }
  std::size_t slash = object.name.rfind('/');
  return slash == std::string::npos ? std::string() : object.name.substr(0, slash);
}

}  // namespace

bool ReportObject::isNumeric() const {
  return described && (typeClass == H5T_INTEGER || typeClass == H5T_FLOAT) && !format.empty();
}

hsize_t ReportObject::chunkCount() const {
  // Also covers ranks that do not match, so the loop can index both vectors by d.
  if (chunks.empty() || chunks.size() != dims.size()) return 0;
  hsize_t count = 1;
  for (std::size_t d = 0; d < dims.size(); ++d) {
    if (chunks[d] == 0) return 0;
    // Rounds up, as a partly filled chunk at the edge counts whole: an extent of 10 in chunks of 4
    // takes 3. An extent of 0 makes the whole count 0.
    count *= (dims[d] + chunks[d] - 1) / chunks[d];
  }
  return count;
}

// The size before filters: elements in a chunk times bytes an element. For example, 100 values
// stored in 200 bytes give 2 bytes each, so a chunk of 10 is 20 bytes even if elementSize says 4.
hsize_t ReportObject::chunkBytes() const {
  if (chunks.empty()) return 0;
  hsize_t elements = 1;
  for (hsize_t extent : chunks) elements *= extent;
  hsize_t elementBytes = elementSize;
  // As stored: a float16's chunk holds two bytes a value.
  if (valueBytes != HSIZE_UNDEF && valueBytes > 0) {
    hsize_t values = 1;
    for (hsize_t extent : dims) values *= extent;
    // Skipped for a dataset with a zero extent, which would divide by zero; elementSize then
    // stands.
    if (values > 0) elementBytes = valueBytes / values;
  }
  return elements * elementBytes;
}

bool ReportObject::hasUndecodableFilter() const {
  for (const ReportFilter& filter : filters) {
    if (!filter.readable) return true;
  }
  return false;
}

void keepObject(const QV_Node* node, const QV_NodeFacts* facts, void* data) {
  static_cast<ReportObjects*>(data)->objects.push_back(objectOf(*node, *facts));
}

// Only the name, the link flag and the target are set. The kind stays undefined, so readers of the
// vector test link as well as kind.
void keepLink(const char* name, const QV_LinkFact* link, void* data) {
  ReportObject object;
  object.name = name;
  object.link = true;
  object.linkTarget = std::string(linkKindName(link->kind)) + " ";
  if (link->kind == QV_LINK_EXTERNAL && link->file != nullptr) {
    object.linkTarget += std::string(link->file) + ":";
  }
  object.linkTarget += link->target;
  static_cast<ReportObjects*>(data)->objects.push_back(object);
}

// Two passes, so that a holder is found even if it was listed after what it holds. Calling it
// twice on one report would enter every index twice.
void buildTree(ReportObjects* report) {
  std::unordered_map<std::string, std::size_t> places;
  for (std::size_t i = 0; i < report->objects.size(); ++i) {
    const ReportObject& object = report->objects[i];
    // Links and attributes cannot hold anything in the tree, so they are not entered. For a
    // repeated name emplace keeps the first entry.
    if (!object.link && object.kind != ATTRIBUTE_NODE) places.emplace(object.name, i);
  }
  for (std::size_t i = 0; i < report->objects.size(); ++i) {
    const ReportObject& object = report->objects[i];
    const std::string place = placeOf(object);
    auto found = places.find(place);
    // Entries directly below the root, and those whose holder was not kept, go to the root, so
    // none drops out of the tree. The pointer stays valid because the loop adds nothing to objects
    // itself.
    ReportObject* holder =
        place.empty() || found == places.end() ? &report->root : &report->objects[found->second];
    (object.kind == ATTRIBUTE_NODE ? holder->attributes : holder->members).push_back(i);
  }
}

}  // namespace qvshow
