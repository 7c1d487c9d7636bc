/*
 * Puts an object's facts into short texts for the page, each function returning a new string and
 * changing nothing. Those named for HTML escape the names and descriptions that come from the
 * file, so the tree can place them in its markup directly; the others build plain words and
 * numbers. What is absent or unknown gets a word or mark of its own.
 */
#include "qvshow/report_words.h"

#include <cstdio>

#include "leftout/listed_name.h"
#include "qvshow/fact_words.h"
#include "qvshow/html_text.h"
#include "qvshow/long_lines.h"

namespace qvshow {

std::string extentsText(const ReportObject& object) {
  // Comes before the test for a scalar, because an empty object without dimensions would otherwise
  // pass for one.
  if (object.empty) return "empty";
  if (object.dims.empty()) return "scalar";
  std::string text;
  appendExtents(&text, object.dims.data(), static_cast<int>(object.dims.size()), ",");
  return text;
}

std::string maxExtentsText(const ReportObject& object) {
  if (object.maxDims == object.dims) return "";
  std::string text = "[";
  for (std::size_t i = 0; i < object.maxDims.size(); ++i) {
    if (i > 0) text.push_back(',');
    // The unlimited mark is the largest hsize_t, which as a number would read as an enormous
    // extent.
    text += object.maxDims[i] == H5S_UNLIMITED ? "unlimited" : std::to_string(object.maxDims[i]);
  }
  return text + "]";
}

std::string chunkText(const ReportObject& object) {
  if (object.chunks.empty()) return "-";
  std::string text;
  appendExtents(&text, object.chunks.data(), static_cast<int>(object.chunks.size()), ",");
  return text;
}

std::string filterHtml(const ReportFilter& filter) {
  std::string html;
  appendHtml(&html, filter.name.empty() ? "filter" : filter.name);
  html += " (" + std::to_string(filter.id) + ")";
  // Deflate's first parameter is its level. It appears again in the bracketed list, which gives
  // every parameter as stored.
  if (filter.id == H5Z_FILTER_DEFLATE && !filter.values.empty()) {
    html += " level " + std::to_string(filter.values[0]);
  }
  if (!filter.values.empty()) {
    html += " <span class=\"p\">[";
    for (std::size_t i = 0; i < filter.values.size(); ++i) {
      if (i > 0) html.push_back(',');
      html += std::to_string(filter.values[i]);
    }
    html += "]</span>";
  }
  if (!filter.readable) html += " <span class=\"bad\">cannot be decoded here</span>";
  return html;
}

std::string filtersHtml(const ReportObject& object) {
  if (object.filters.empty()) return "none";
  std::string html;
  for (std::size_t i = 0; i < object.filters.size(); ++i) {
    if (i > 0) html += ", then ";
    html += filterHtml(object.filters[i]);
  }
  return html;
}

// Storing 1000 bytes for 4000 bytes of values ends in " (0.25)". An unknown size of the values
// gives "?" and no ratio, and a size of zero leaves the ratio out, as it would divide by zero.
std::string ratioText(hsize_t stored, hsize_t values) {
  std::string text = humanBytes(stored) + " of ";
  if (values == HSIZE_UNDEF) return text + "?";
  text += humanBytes(values);
  if (values > 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " (%.3g)",
                  static_cast<double>(stored) / static_cast<double>(values));
    text += ratio;
  }
  return text;
}

// Adds the exact byte counts after the shortened ones.
std::string storedText(const ReportObject& object) {
  return ratioText(object.storedBytes, object.valueBytes) + "; " +
         std::to_string(object.storedBytes) + " of " +
         (object.valueBytes == HSIZE_UNDEF ? std::string("?")
                                           : std::to_string(object.valueBytes)) +
         " bytes";
}

std::string typeHtml(const ReportObject& object) {
  std::string html;
  const std::string& type = !object.typeText.empty() ? object.typeText : object.format;
  // The description's names are escaped as the listing writes them already.
  appendHtml(&html, type.empty() ? std::string("(unknown)") : type);
  return html;
}

std::string nameHtml(const std::string& name) {
  std::string html;
  // The listing's own form of the name is made first and then escaped, so the page and the listing
  // show the same name.
  appendHtml(&html, qvtools::listedName(name.c_str()));
  return html;
}


}  // namespace qvshow
