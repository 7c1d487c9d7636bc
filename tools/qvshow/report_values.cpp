#include "qvshow/report_values.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "access/access.h"
#include "qvshow/html_text.h"
#include "qvshow/value_line.h"
#include "read/read.h"

namespace qvshow {
namespace {

// The file the values are read from, open while the views are made.
class OpenFile {
 public:
  explicit OpenFile(const char* name) : id_(openDataFile(name, "r")) {}
  ~OpenFile() {
    if (id_ >= 0) closeDataFile(id_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  hid_t get() const { return id_; }

 private:
  hid_t id_;
};

struct LineReading {
  const std::string* format;
  std::size_t size;
  ValueLine* line;
};

int takeLineSlab(const void* data, size_t bytes, void* context) {
  auto* reading = static_cast<LineReading*>(context);
  const auto* values = static_cast<const unsigned char*>(data);
  for (std::size_t at = 0; at + reading->size <= bytes; at += reading->size) {
    reading->line->add(numberAt(*reading->format, values + at));
  }
  return 1;
}

// The line that says why a field's values are not shown.
std::string unreadableLine(const ReportObject& object) {
  for (const ReportFilter& filter : object.filters) {
    if (filter.readable) continue;
    std::string line = "<p class=\"view bad\">The values cannot be read: they are compressed with ";
    appendHtml(&line, filter.name.empty() ? std::string("filter") : filter.name);
    return line + " (" + std::to_string(filter.id) + "), which cannot be decoded here.</p>\n";
  }
  std::string line = "<p class=\"view bad\">The values cannot be read";
  const char* reasons = libraryReasons();
  if (reasons != nullptr && reasons[0] != '\0') {
    line += ": ";
    appendFileText(&line, reasons, std::char_traits<char>::length(reasons), 300);
  } else {
    line += ": HDF5 failed to read them (a damaged file?)";
  }
  return line + ".</p>\n";
}

std::string lineView(hid_t file, const ReportObject& object, std::uint64_t width) {
  std::size_t size = 0;
  if (!numberFormat(object.format, &size)) return "";
  ValueLine line(object.dims[0], width);
  LineReading reading{&object.format, size, &line};
  clearLibraryMessages();
  if (object.dims[0] == 0) return "<p class=\"view p\">No values.</p>\n";
  if (streamDatasetSlabs(file, object.name.c_str(), 1, nullptr, nullptr, 0, takeLineSlab,
                         &reading) != 1) {
    return unreadableLine(object);
  }
  return line.svg();
}

std::string scalarView(hid_t file, const ReportObject& object) {
  std::size_t size = 0;
  if (!numberFormat(object.format, &size)) return "";
  unsigned char value[16] = {};
  clearLibraryMessages();
  if (readDatasetSlab(file, object.name.c_str(), 0, nullptr, nullptr, value, size) != 1) {
    return unreadableLine(object);
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", numberAt(object.format, value));
  return std::string("<p class=\"view\">value ") + text + "</p>\n";
}

std::string pictureView(hid_t file, const ReportObject& object, const ReportSettings& settings) {
  (void)file;
  (void)settings;
  if (object.hasUndecodableFilter()) return unreadableLine(object);
  return "<p class=\"view p\">A picture of the first plane goes here.</p>\n";
}

bool pictured(const ReportObject& object) {
  return object.kind == DATASET_NODE && object.aliasOf.empty() && object.isNumeric() &&
         !object.empty && object.dims.size() >= 2;
}

}  // namespace

ValueViews makeValueViews(const char* fileName, const ReportObjects& report,
                          const ReportSettings& settings, std::string* notes) {
  ValueViews views(report.objects.size());
  std::vector<std::size_t> pictures;
  for (std::size_t i = 0; i < report.objects.size(); ++i) {
    if (pictured(report.objects[i])) pictures.push_back(i);
  }
  // The largest fields first, as many as the settings allow.
  std::stable_sort(pictures.begin(), pictures.end(), [&report](std::size_t a, std::size_t b) {
    return report.objects[a].valueBytes > report.objects[b].valueBytes;
  });
  const std::size_t shown = std::min<std::size_t>(pictures.size(), settings.maxPictures);
  if (pictures.size() > shown) {
    *notes += "<p class=\"p\">" + std::to_string(pictures.size() - shown) + " of " +
              std::to_string(pictures.size()) +
              " fields have no picture: the report makes pictures of the " +
              std::to_string(shown) + " largest only (-P " + std::to_string(settings.maxPictures) +
              ").</p>\n";
    for (std::size_t i = shown; i < pictures.size(); ++i) {
      views[pictures[i]] = "<p class=\"view p\">No picture: only the " + std::to_string(shown) +
                           " largest fields are pictured (-P).</p>\n";
    }
  }
  OpenFile open(fileName);
  const hid_t file = open.get();
  if (file < 0) return views;
  for (std::size_t i = 0; i < shown; ++i) {
    views[pictures[i]] = pictureView(file, report.objects[pictures[i]], settings);
  }
  for (std::size_t i = 0; i < report.objects.size(); ++i) {
    const ReportObject& object = report.objects[i];
    if (object.kind != DATASET_NODE || !object.aliasOf.empty() || !object.isNumeric() ||
        object.empty) {
      continue;
    }
    if (object.dims.size() == 1) {
      views[i] = object.hasUndecodableFilter() ? unreadableLine(object)
                                               : lineView(file, object, settings.pictureWidth);
    } else if (object.dims.empty()) {
      views[i] = scalarView(file, object);
    }
  }
  return views;
}

}  // namespace qvshow
