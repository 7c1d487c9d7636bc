// The report's first parts: the file's summary, its largest datasets and
// the advice on its storage.
#include <algorithm>
#include <cstdio>
#include <map>

#include "qvshow/fact_words.h"
#include "qvshow/html_text.h"
#include "qvshow/long_lines.h"
#include "qvshow/report_page.h"
#include "qvshow/report_words.h"

namespace qvshow {
namespace {

// Rows of the largest datasets table.
constexpr std::size_t kLargestRows = 20;
// Where chunks start to hurt readers.
constexpr hsize_t kSmallChunk = 16 * 1024;
// appendAdvice and spreadAdvice spell these limits out in their sentences ("over 64 MiB", "more
// than 100000", "more than half"), so a changed value needs its sentence changed with it.
constexpr hsize_t kLargeChunk = 64ull * 1024 * 1024;
constexpr hsize_t kManyChunks = 100000;
constexpr hsize_t kHugeChunk = 256ull * 1024 * 1024;
// Metadata spread: object headers lying apart over more than this share
// (in percent) of a file of more than kSpreadFileBytes.
constexpr hsize_t kSpreadFileBytes = 64ull * 1024 * 1024;
// Exceeded, not reached: headers spread over exactly half of the file bring no advice.
constexpr hsize_t kSpreadPercent = 50;

// Both strings go in as markup, so a caller with text from the file must escape it first.
void appendRow(std::string* out, const char* heading, const std::string& html) {
  out->append("<tr><th>").append(heading).append("</th><td>").append(html).append("</td></tr>\n");
}

// Sums over the file for the summary table. Once a dataset's value bytes are unknown, valuesKnown
// is false and valueBytes covers just the others, so it must not be shown as the total.
struct Totals {
  unsigned long long groups = 1;  // the root
  unsigned long long datasets = 0;
  unsigned long long attributes = 0;
  unsigned long long types = 0;
  unsigned long long links = 0;
  hsize_t valueBytes = 0;
  hsize_t storedBytes = 0;
  bool valuesKnown = true;
  // An ordered map, so the filters appear on the page in the same order from run to run.
  std::map<std::string, unsigned long long> filters;  // datasets each filter is used by
};

// Serves as map key and as displayed text: "deflate (1)", or "filter (40000) !" for one without a
// name that cannot be read. With the id in the key, two filters of the same name stay apart.
std::string filterKey(const ReportFilter& filter) {
  return (filter.name.empty() ? std::string("filter") : filter.name) + " (" +
         std::to_string(filter.id) + ")" + (filter.readable ? "" : " !");
}

Totals totalsOf(const ReportObjects& report) {
  Totals totals;
  for (const ReportObject& object : report.objects) {
    // Tested before the kind, which is undefined for a link and would fall to the default case
    // uncounted.
    if (object.link) {
      ++totals.links;
      continue;
    }
    // An object listed again by another name is counted once.
    if (!object.aliasOf.empty()) continue;
    switch (object.kind) {
      case GROUP_NODE:
        ++totals.groups;
        break;
      case ATTRIBUTE_NODE:
        ++totals.attributes;
        break;
      case DATATYPE_NODE:
        ++totals.types;
        break;
      case DATASET_NODE:
        ++totals.datasets;
        // HSIZE_UNDEF is the largest hsize_t; adding it would wrap the sum round to a plausible
        // but wrong number. The dataset's stored bytes are known apart from this and are still
        // added.
        if (object.valueBytes == HSIZE_UNDEF) {
          totals.valuesKnown = false;
        } else {
          totals.valueBytes += object.valueBytes;
        }
        totals.storedBytes += object.storedBytes;
        for (const ReportFilter& filter : object.filters) ++totals.filters[filterKey(filter)];
        break;
      default:
        break;
    }
  }
  return totals;
}

}  // namespace

// Gathers the totals in one pass over the objects, then writes the rows in a fixed order. The
// links row and the left-out list appear only when there is something to show.
void appendSummary(std::string* out, const FileSummary& file, const ReportObjects& report) {
  const Totals totals = totalsOf(report);
  out->append("<section id=\"file\"><h1>");
  appendFileText(out, file.fileName);
  out->append("</h1>\n<table class=\"facts\">\n");
  appendRow(out, "size on disk",
            humanBytes(file.fileBytes) + " (" + std::to_string(file.fileBytes) + " bytes)");
  appendRow(out, "groups", std::to_string(totals.groups));
  appendRow(out, "datasets", std::to_string(totals.datasets));
  appendRow(out, "attributes", std::to_string(totals.attributes));
  appendRow(out, "committed types", std::to_string(totals.types));
  if (totals.links > 0) appendRow(out, "soft and external links", std::to_string(totals.links));
  // One dataset of unknown size makes the whole ratio unknown, since the stored bytes include that
  // dataset and the value bytes do not.
  appendRow(out, "stored of values' bytes",
            ratioText(totals.storedBytes, totals.valuesKnown ? totals.valueBytes : HSIZE_UNDEF));
  std::string filters;
  for (const auto& used : totals.filters) {
    if (!filters.empty()) filters += "<br>";
    // Each name is escaped by itself because the joined string also holds the line break tags,
    // which must stay markup.
    appendHtml(&filters, used.first);
    filters += ": " + std::to_string(used.second) +
               (used.second == 1 ? " dataset" : " datasets");
  }
  appendRow(out, "filters used", filters.empty() ? "none" : filters);
  out->append("</table>\n");
  if (!file.leftOut.empty()) {
    out->append("<h2>Left out (" + std::to_string(file.leftOut.size()) + ")</h2>\n<ul class=\"bad\">\n");
    for (const std::string& line : file.leftOut) {
      out->append("<li>");
      appendHtml(out, line);
      out->append("</li>\n");
    }
    out->append("</ul>\n");
  }
  out->append("</section>\n");
}

// Sorts pointers, not objects, which would be costly to copy; they stay valid as the report is not
// changed here. A file without a described dataset gets no section at all.
void appendLargestTable(std::string* out, const ReportObjects& report) {
  std::vector<const ReportObject*> datasets;
  for (const ReportObject& object : report.objects) {
    // An alias would show the same dataset twice, and one that was not described has no size to
    // rank by.
    if (object.kind == DATASET_NODE && !object.link && object.described && object.aliasOf.empty()) {
      datasets.push_back(&object);
    }
  }
  if (datasets.empty()) return;
  auto larger = [](const ReportObject* a, const ReportObject* b) {
    // Equal sizes are ordered by name, so the table does not depend on the order of the scan. An
    // unknown size, HSIZE_UNDEF, compares as the largest and comes first.
    return a->valueBytes != b->valueBytes ? a->valueBytes > b->valueBytes : a->name < b->name;
  };
  std::size_t rows = std::min(kLargestRows, datasets.size());
  // Orders just the rows that are shown: of 5000 datasets the 20 largest come to the front sorted,
  // and the rest stay in no particular order.
  std::partial_sort(datasets.begin(), datasets.begin() + static_cast<std::ptrdiff_t>(rows),
                    datasets.end(), larger);
  out->append("<section id=\"largest\"><h2>Largest datasets</h2>\n<table class=\"list\">\n"
              "<tr><th>name</th><th>type</th><th>extents</th><th>layout</th><th>chunks</th>"
              "<th>filters</th><th>stored of values</th></tr>\n");
  for (std::size_t i = 0; i < rows; ++i) {
    const ReportObject& object = *datasets[i];
    const char* layout = layoutName(object.layout);
    out->append("<tr><td>" + nameHtml(object.name) + "</td><td>" + typeHtml(object) + "</td><td>" +
                extentsText(object) + "</td><td>" + (layout != nullptr ? layout : "?") +
                "</td><td>" + chunkText(object) + "</td><td>" + filtersHtml(object) + "</td><td>" +
                ratioText(object.storedBytes, object.valueBytes) + "</td></tr>\n");
  }
  out->append("</table>");
  // Said only when rows were cut, so a complete table carries no note.
  if (datasets.size() > rows) {
    out->append("<p>The " + std::to_string(rows) + " largest of " +
                std::to_string(datasets.size()) + " datasets.</p>");
  }
  out->append("</section>\n");
}

namespace {

// The advice on object headers spread through a large file, or "" where
// they lie close together (or HDF5 told no addresses).
std::string spreadAdvice(const FileSummary& file, const ReportObjects& report) {
  // HADDR_UNDEF is the largest address, so the first header found replaces it. If it is still
  // there after the loop, no header had a known address.
  haddr_t first = HADDR_UNDEF;
  haddr_t last = 0;
  for (const ReportObject& object : report.objects) {
    // Address 0 stands for none here, as it is the default that links keep.
    if (object.headerAddress == 0 || object.kind == ATTRIBUTE_NODE) continue;
    first = std::min(first, object.headerAddress);
    last = std::max(last, object.headerAddress);
  }
  // Tests the span by cross-multiplying, which avoids rounding. In a file of 200,000,000 bytes
  // with headers from 1,000 to 150,001,000, the span times 100 is 15,000,000,000, above
  // 200,000,000 times 50, so the advice is given with 75 percent. A span as large as the file is
  // passed over, which keeps the percentage below 100. Small and empty files return here, before
  // the division below.
  if (first == HADDR_UNDEF || file.fileBytes <= kSpreadFileBytes || last - first >= file.fileBytes ||
      (last - first) * 100 <= file.fileBytes * kSpreadPercent) {
    return "";
  }
  const hsize_t percent = (last - first) * 100 / file.fileBytes;
  return "<li>Object headers lie from byte " + std::to_string(first) + " to byte " +
         std::to_string(last) + " of a file of " + std::to_string(file.fileBytes) + " bytes (" +
         humanBytes(file.fileBytes) + "): spread over " + std::to_string(percent) +
         "% of it, more than half of a file over 64 MiB, so reading the metadata alone reads "
         "from all through the file (h5repack gathers it at the start)</li>\n";
}

}  // namespace

// Collects the lines before writing anything, so that it can tell whether there is any advice. The
// file-wide line comes first, then each dataset's in scan order; one dataset can have several.
// Datasets that are not chunked have zero for both chunk figures and pass the size and count tests
// silently.
void appendAdvice(std::string* out, const FileSummary& file, const ReportObjects& report) {
  std::string lines = spreadAdvice(file, report);
  // The text is inserted as markup, so callers escape whatever in it comes from the file.
  auto advise = [&lines](const ReportObject& object, const std::string& text) {
    lines += "<li><span class=\"name\">" + nameHtml(object.name) + "</span>: " + text + "</li>\n";
  };
  for (const ReportObject& object : report.objects) {
    if (object.kind != DATASET_NODE || object.link || !object.aliasOf.empty()) continue;
    const hsize_t chunkBytes = object.chunkBytes();
    const hsize_t chunks = object.chunkCount();
    // A lone small chunk costs one read and is not worth a line. A 1000 by 1000 dataset of 4-byte
    // values in chunks of 10 by 10 has 10000 chunks of 400 bytes and gets this advice, but not the
    // one on too many chunks.
    if (chunks > 1 && chunkBytes > 0 && chunkBytes < kSmallChunk) {
      advise(object, "chunks of " + humanBytes(chunkBytes) + " (" + std::to_string(chunkBytes) +
                         " bytes), under 16 KiB: " + std::to_string(chunks) +
                         " chunks to find and read, each a call");
    }
    // The larger limit is tested first, so a chunk of 300 MiB gets this sentence and not the 64
    // MiB one too.
    if (chunkBytes > kHugeChunk) {
      advise(object, "chunks of " + humanBytes(chunkBytes) +
                         ", over 256 MiB: one core inflates each, and any read of one value "
                         "reads all of it");
    } else if (chunkBytes > kLargeChunk) {
      advise(object, "chunks of " + humanBytes(chunkBytes) +
                         ", over 64 MiB: a read of a few values reads and decodes all of one");
    }
    if (chunks > kManyChunks) {
      advise(object, std::to_string(chunks) +
                         " chunks, more than 100000: the chunk index alone takes a reader long");
    }
    // Every filter that cannot be decoded gets its own line, so a reader sees all that are needed.
    for (const ReportFilter& filter : object.filters) {
      if (filter.readable) continue;
      std::string name;
      // The name comes from the file or its filter's registration, so it is escaped before it
      // joins the markup.
      appendHtml(&name, filter.name.empty() ? std::string("filter") : filter.name);
      advise(object, "compressed with " + name + " (" + std::to_string(filter.id) +
                         "), which cannot be decoded here: its values cannot be read");
    }
  }
  out->append("<section id=\"advice\"><h2>Advice</h2>\n");
  // The section is written even without advice, so its absence cannot be mistaken for a check that
  // was not made.
  if (lines.empty()) {
    out->append("<p>Nothing in the storage will hurt readers.</p>\n");
  } else {
    out->append("<ul>\n" + lines + "</ul>\n");
  }
  out->append("</section>\n");
}

}  // namespace qvshow
