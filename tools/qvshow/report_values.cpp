/*
 * Turns the values behind a report's objects into HTML, reading them from the file through the
 * nodes of the scan's list. Numeric datasets are sorted into pictures and lines by their number of
 * dimensions, ranked by size and capped; the chosen ones are then read, and the others get a line
 * of words. The result runs parallel to the report's objects, so an index means the same in both.
 * Attribute values go another way, into the objects themselves, where the tree finds them. What
 * cannot be read becomes a line on the page or an empty value, and no error reaches the caller.
 */
#include "qvshow/report_values.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "leftout/listed_name.h"
#include "picture/picture.h"
#include "qvshow/html_text.h"
#include "qvshow/picture_view.h"
#include "qvshow/report_words.h"
#include "qvshow/value_line.h"
#include "read/read.h"

namespace qvshow {
namespace {

// The file the values are read from, open while the views are made.
class OpenFile {
 public:
  // A file that does not open leaves a negative id; nothing is thrown, so users must test get()
  // before they read.
  explicit OpenFile(const char* name) : id_(openDataFile(name, "r")) {}
  ~OpenFile() {
    if (id_ >= 0) closeDataFile(id_);
  }
  // A copy would close the same id a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  hid_t get() const { return id_; }

 private:
  hid_t id_;
};

// The line that says why a field's values are not shown.
std::string unreadableLine(const ReportObject& object) {
  // The first filter that cannot be decoded is named as the cause, ahead of anything HDF5 has
  // said. Only when every filter is readable do the library's messages count, and fixed words
  // stand in when there are none.
  for (const ReportFilter& filter : object.filters) {
    if (filter.readable) continue;
    std::string line = "<p class=\"view bad\">The values cannot be read: they are compressed with ";
    appendHtml(&line, filter.name.empty() ? std::string("filter") : filter.name);
    return line + " (" + std::to_string(filter.id) + "), which cannot be decoded here.</p>\n";
  }
  std::string line = "<p class=\"view bad\">The values cannot be read";
  // These messages fit this object only because the callers clear the old ones before they try to
  // read it.
  const char* reasons = libraryReasons();
  if (reasons != nullptr && reasons[0] != '\0') {
    line += ": ";
    std::size_t length = std::char_traits<char>::length(reasons);
    while (length > 0 && reasons[length - 1] == '\n') --length;  // the line's own ending
    appendFileText(&line, reasons, length, 300);
  } else {
    line += ": HDF5 failed to read them (a damaged file?)";
  }
  return line + ".</p>\n";
}

// The dataset's node of list, described (its type and extents read) for
// the picture room, or nullptr when it cannot be.
QV_Node* describedNode(hid_t file, QV_NodeList* list, const ReportObject& object) {
  QV_Node* node = findNode(list, object.name.c_str());
  if (node == nullptr || node->kind != DATASET_NODE) return nullptr;
  // A negative typeId marks a node not described yet; one described before is used as it is.
  if (node->typeId < 0 && describeDatasetNode(file, node) != 1) return nullptr;
  return node;
}

std::string pictureView(hid_t file, QV_NodeList* list, const ReportObject& object,
                        const ReportSettings& settings) {
  // Tested before any reading, as a filter that cannot be decoded settles the outcome. Clearing
  // the messages next keeps an earlier object's failure out of this one's line.
  if (object.hasUndecodableFilter()) return unreadableLine(object);
  clearLibraryMessages();
  QV_Node* node = describedNode(file, list, object);
  if (node == nullptr) return unreadableLine(object);
  qv::picture::PictureRequest request;
  request.width = settings.pictureWidth;
  request.outputName = "the picture above";
  request.escape = listedText;
  return pictureHtml(qv::picture::pictureOfDataset(file, list, *node, request),
                     nameHtml(object.name));
}

// A line of a field of one dimension, or the value of a scalar.
std::string lineView(hid_t file, QV_NodeList* list, const ReportObject& object,
                     std::uint64_t width) {
  if (object.hasUndecodableFilter()) return unreadableLine(object);
  clearLibraryMessages();
  QV_Node* node = describedNode(file, list, object);
  if (node == nullptr) return unreadableLine(object);
  // A scalar goes through the same call as a line; its value then comes back as the first entry of
  // low.
  const qv::picture::Envelope envelope = qv::picture::envelopeOfDataset(file, list, *node, width);
  // A failure at this point brings its own reason, so the library's messages are not asked.
  if (!envelope.made) {
    return "<p class=\"view bad\">The values cannot be read: " + reasonHtml(envelope.reason) +
           ".</p>\n";
  }
  if (!object.dims.empty()) return lineSvg(envelope);
  // NaN is the one value that does not equal itself, so the second test catches it without a call.
  if (envelope.low.empty() || !(envelope.low[0] == envelope.low[0])) {
    return "<p class=\"view p\">value: none (NaN or no-data)</p>\n";
  }
  char text[40];
  // Seventeen significant digits tell any two doubles apart, at the price that 0.1 shows as
  // 0.10000000000000001. The longest such text, with sign and exponent, is well under the 40
  // characters.
  std::snprintf(text, sizeof text, "%.17g", envelope.low[0]);
  std::string line = std::string("<p class=\"view\">value ") + text;
  if (!envelope.units.empty()) {
    line += " ";
    appendFileText(&line, envelope.units);
  }
  return line + "</p>\n";
}

// The tests both kinds of view share. An alias gets no view of its own, so the same values are
// neither read twice nor counted twice against the cap.
bool viewed(const ReportObject& object) {
  return object.kind == DATASET_NODE && object.aliasOf.empty() && object.isNumeric() &&
         !object.empty;
}

// Together with drawn this splits the viewed objects in two with no overlap, so makeValueViews
// fills no entry from both lists.
bool pictured(const ReportObject& object) { return viewed(object) && object.dims.size() >= 2; }

// A line of a field of one dimension, or the value of a scalar.
bool drawn(const ReportObject& object) { return viewed(object) && object.dims.size() < 2; }

// What the page says of the fields a view is not made of.
struct CapWords {
  const char* note;         // "<left> of <all> " ... " <shown> largest only (-P N)."
  const char* viewStart;    // ... " <shown> " ...
  const char* viewEnd;
};

// The objects chosen by the test, the largest first, as many as cap; the
// others get a view that says why they have none, and notes a line that
// says how many.
std::vector<std::size_t> largestFirst(const ReportObjects& report,
                                      bool (*chosen)(const ReportObject&), std::uint64_t cap,
                                      ValueViews* views, std::string* notes,
                                      const CapWords& words) {
  std::vector<std::size_t> objects;
  for (std::size_t i = 0; i < report.objects.size(); ++i) {
    if (chosen(report.objects[i])) objects.push_back(i);
  }
  // Being stable, the sort keeps objects of equal size in the report's order, so the choice at the
  // cap does not vary between runs. A size of HSIZE_UNDEF is the largest hsize_t and therefore
  // sorts first.
  std::stable_sort(objects.begin(), objects.end(), [&report](std::size_t a, std::size_t b) {
    return report.objects[a].valueBytes > report.objects[b].valueBytes;
  });
  const std::size_t shown = std::min<std::size_t>(objects.size(), cap);
  // With 30 fields and a cap of 24 the note begins "6 of 30 fields have no picture" and ends "the
  // 24 largest only (-P 24)."
  if (objects.size() > shown) {
    *notes += "<p class=\"p\">" + std::to_string(objects.size() - shown) + " of " +
              std::to_string(objects.size()) + " " + words.note + " " + std::to_string(shown) +
              " largest only (-P " + std::to_string(cap) + ").</p>\n";
    const std::string view = std::string("<p class=\"view p\">") + words.viewStart + " " +
                             std::to_string(shown) + " " + words.viewEnd + "</p>\n";
    // Writes through the objects' own indices, so views must already have an entry for each object
    // of the report.
    for (std::size_t i = shown; i < objects.size(); ++i) (*views)[objects[i]] = view;
    objects.resize(shown);
  }
  return objects;
}

// Attributes of at most this many bytes have their numbers read, and this
// many of them are shown.
constexpr hsize_t kAttributeBytes = 4096;
// The limit holds for strings as well as numbers.
constexpr std::size_t kShownNumbers = 16;

// Expects fillAttributeNode to have put the values in node.data. Without them, or with a type the
// picture code does not know, the result is "", which the tree shows as "not shown".
std::string numbersText(const QV_Node& node, std::size_t count) {
  qv::picture::ElementType type;
  if (node.data == nullptr || !qv::picture::elementTypeOf(node.typeId, &type)) return "";
  std::string text;
  const auto* values = static_cast<const unsigned char*>(node.data);
  for (std::size_t i = 0; i < count && i < kShownNumbers; ++i) {
    if (i > 0) text += ", ";
    const unsigned char* value = values + i * node.elementSize;
    text += qv::picture::numberText(type, qv::picture::elementValue(type, value));
  }
  // Twenty values show as the first sixteen and then ", ... (20 values)".
  if (count > kShownNumbers) text += ", ... (" + std::to_string(count) + " values)";
  return text;
}

// Characters of each string shown before it is cut.
constexpr std::size_t kShownStringCharacters = 200;

// The HTML of an attribute of several strings (fixed or variable length),
// the first kShownNumbers of them, each escaped and cut as a single
// string's value is; "" when they cannot be read.
std::string stringsHtml(hid_t file, const ReportObject& object) {
  const std::string& name = object.name;
  // The name must hold at least a separator besides the attribute's own name; without this test
  // the subtraction below could wrap round.
  if (name.size() <= object.attributeName.size()) return "";
  // Drops the attribute's name and the one separator before it: "g/units" with the attribute
  // "units" leaves "g". An empty owner means the root, which is opened as "/".
  const std::string owner = name.substr(0, name.size() - object.attributeName.size() - 1);
  qv::QuietProbe quiet;  // an attribute that cannot be read shows no value
  qv::Handle attribute = qv::attributeHandle(H5Aopen_by_name(
      file, owner.empty() ? "/" : owner.c_str(), object.attributeName.c_str(), H5P_DEFAULT,
      H5P_DEFAULT));
  if (!attribute) return "";
  qv::Handle stored = qv::typeHandle(H5Aget_type(attribute.get()));
  qv::Handle space = qv::spaceHandle(H5Aget_space(attribute.get()));
  if (!stored || !space) return "";
  const hssize_t count = H5Sget_simple_extent_npoints(space.get());
  const htri_t variable = H5Tis_variable_str(stored.get());
  // A count of zero has nothing to show, and a negative count or answer is a failed call.
  if (count <= 0 || variable < 0) return "";
  // Reading with a copy of the stored type means the strings arrive as they lie in the file, with
  // their own length and padding.
  qv::Handle memory = qv::typeHandle(H5Tcopy(stored.get()));
  if (!memory) return "";
  // For strings of variable length the read fills the buffer with pointers, one for each string;
  // otherwise with the characters themselves, size bytes a string.
  const std::size_t size = variable > 0 ? sizeof(char*) : H5Tget_size(stored.get());
  std::vector<char> bytes(size * static_cast<std::size_t>(count));
  if (size == 0 || H5Aread(attribute.get(), memory.get(), bytes.data()) < 0) return "";
  std::string html;
  for (hssize_t i = 0; i < count && i < static_cast<hssize_t>(kShownNumbers); ++i) {
    const char* text = bytes.data() + static_cast<std::size_t>(i) * size;
    std::size_t length = size;
    if (variable > 0) {
      // Copies the pointer out of the byte buffer, so that text then points at the string and no
      // longer at its slot.
      std::memcpy(&text, text, sizeof text);
      length = text != nullptr ? std::strlen(text) : 0;
    } else {
      // A string of fixed length may fill its field with no null at the end: in a field of 4 bytes
      // "ab" has length 2 and "abcd" has length 4, the search stopping at the field's end.
      length = static_cast<std::size_t>(
          std::find(text, text + size, '\0') - text);
    }
    if (i > 0) html += ", ";
    html += "&quot;";
    if (text != nullptr) appendFileText(&html, text, length, kShownStringCharacters);
    html += "&quot;";
  }
  if (count > static_cast<hssize_t>(kShownNumbers)) {
    html += ", ... (" + std::to_string(count) + " values)";
  }
  // HDF5 allocated the strings the pointers lead to. They are given back only after the last one
  // is copied into html, and while the type and space that describe the buffer are still open.
  if (variable > 0) qv::reclaimVariableData(memory.get(), space.get(), bytes.data());
  return html;
}

}  // namespace

void readAttributeValues(const char* fileName, QV_NodeList* list, ReportObjects* report) {
  // Opened by the first attribute that needs it, so a report without any never opens the file. A
  // failed open is kept as well and not tried again for each attribute.
  std::unique_ptr<OpenFile> open;
  for (ReportObject& object : report->objects) {
    if (object.kind == ATTRIBUTE_NODE && object.valueKind == QV_VALUE_NONE &&
        object.typeClass == H5T_STRING && !object.empty && !object.dims.empty()) {
      if (!open) open.reset(new OpenFile(fileName));
      if (open->get() >= 0) object.values = stringsHtml(open->get(), object);
      continue;
    }
    // Passes over what the scan has already given a value and what is too large to show. Refusing
    // an element size of zero also guards the division that counts the values.
    if (object.kind != ATTRIBUTE_NODE || object.valueKind != QV_VALUE_NONE ||
        !object.isNumeric() || object.empty || object.valueBytes == HSIZE_UNDEF ||
        object.valueBytes > kAttributeBytes || object.elementSize == 0) {
      continue;
    }
    QV_Node* node = findNode(list, object.name.c_str());
    if (node == nullptr || node->kind != ATTRIBUTE_NODE) continue;
    if (!open) open.reset(new OpenFile(fileName));
    if (open->get() < 0 || fillAttributeNode(open->get(), node) != 1) continue;
    // The bytes over the element size give the count: 24 bytes of 8-byte numbers are 3 values.
    object.values = numbersText(*node, object.valueBytes / object.elementSize);
  }
}

ValueViews makeValueViews(const char* fileName, QV_NodeList* list, const ReportObjects& report,
                          const ReportSettings& settings, std::string* notes) {
  ValueViews views(report.objects.size());
  // The choice needs only the facts of the report, so the notes and the words for fields left out
  // are there even if the file does not open. The cap applies to pictures and to lines apart, up
  // to maxPictures of each.
  const std::vector<std::size_t> pictures =
      largestFirst(report, pictured, settings.maxPictures, &views, notes,
                   {"fields have no picture: the report makes pictures of the",
                    "No picture: only the", "largest fields are pictured (-P)."});
  const std::vector<std::size_t> lines =
      largestFirst(report, drawn, settings.maxPictures, &views, notes,
                   {"fields of one dimension or none have no line: the report draws the",
                    "No line: only the", "largest fields of one dimension or none are drawn (-P)."});
  OpenFile open(fileName);
  const hid_t file = open.get();
  // The chosen fields keep empty entries here, as nothing can be read for them.
  if (file < 0) return views;
  for (std::size_t i : pictures) {
    const ReportObject& object = report.objects[i];
    views[i] = pictureView(file, list, object, settings);
  }
  for (std::size_t i : lines) {
    const ReportObject& object = report.objects[i];
    views[i] = lineView(file, list, object, settings.pictureWidth);
  }
  return views;
}

}  // namespace qvshow
