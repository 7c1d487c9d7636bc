// The report's tree: groups nested as the file nests them, each object
// with its facts, its attributes and the view of its values.
#include "qvshow/fact_words.h"
#include "qvshow/html_text.h"
#include "qvshow/long_lines.h"
#include "qvshow/report_page.h"
#include "qvshow/report_words.h"

namespace qvshow {
namespace {

// Characters of a string value shown before it is cut.
constexpr std::size_t kShownStringCharacters = 200;
// Groups this deep and shallower are shown open; in a file of at most
// kOpenObjects objects, every object is.
constexpr int kOpenDepth = 1;
// The count is of report.objects, which holds attributes and links too, so a file with many
// attributes passes it sooner than its groups and datasets alone would.
constexpr std::size_t kOpenObjects = 200;

// Takes html as finished markup and escapes nothing: a caller with text from the file must pass it
// through appendHtml, nameHtml or the like first.
void appendRow(std::string* out, const char* heading, const std::string& html) {
  out->append("<tr><th>").append(heading).append("</th><td>").append(html).append("</td></tr>\n");
}

// Picks the first form that applies: a single number, then the values readAttributeValues has put
// together, then a single string. What is neither a string nor read gets the words "not shown".
std::string valueHtml(const ReportObject& object) {
  if (object.valueKind == QV_VALUE_NUMBER) {
    std::string html;
    appendHtml(&html, object.value);
    return html;
  }
  // These are HTML already, with strings quoted and escaped by stringsHtml; escaping them here
  // again would show the entities themselves.
  if (!object.values.empty()) return object.values;
  if (object.valueKind != QV_VALUE_STRING) return "<span class=\"p\">not shown</span>";
  std::string html = "&quot;";
  bool whole = appendFileText(&html, object.value.data(), object.value.size(),
                              kShownStringCharacters);
  html += "&quot;";
  // Two cuts are told apart. When the object holds only the start of its string, the size is just
  // a lower bound; when it holds the whole and only the display was cut, the size is exact, so a
  // string of 500 plain letters shows 200 of them and "(cut: 500 bytes in all)".
  if (!object.valueWhole) {
    html += " <span class=\"p\">(cut: longer than " + std::to_string(object.value.size()) +
            " bytes)</span>";
  } else if (!whole) {
    html += " <span class=\"p\">(cut: " + std::to_string(object.value.size()) +
            " bytes in all)</span>";
  }
  return html;
}

// A dimension's scales as the listing gives them, "-" for none.
std::string scalesHtml(const std::string& scaleNames) {
  // Newlines part the dimensions and tabs the scales of one dimension: "a\tb\n\nc" becomes
  // "dimension 0: a|b; dimension 1: -; dimension 2: c". A newline at the very end adds no further
  // dimension.
  std::string html;
  std::size_t dimension = 0;
  for (std::size_t at = 0; at < scaleNames.size(); ++dimension) {
    std::size_t end = scaleNames.find('\n', at);
    if (end == std::string::npos) end = scaleNames.size();
    std::string names = scaleNames.substr(at, end - at);
    for (char& c : names) c = c == '\t' ? '|' : c;
    if (!html.empty()) html += "; ";
    html += "dimension " + std::to_string(dimension) + ": ";
    html += names.empty() ? std::string("-") : std::string();
    if (!names.empty()) appendFileText(&html, names);
    at = end + 1;
  }
  return html;
}

// Expects a described dataset; appendObject writes a single row of its own for one whose type and
// extents could not be read.
void appendDatasetFacts(std::string* out, const ReportObject& object) {
  appendRow(out, "type", typeHtml(object));
  if (!object.format.empty()) appendRow(out, "format", object.format);
  appendRow(out, "extents", extentsText(object));
  const std::string maxExtents = maxExtentsText(object);
  if (!maxExtents.empty()) appendRow(out, "max extents", maxExtents);
  const char* layout = layoutName(object.layout);
  appendRow(out, "layout", layout != nullptr ? layout : "?");
  if (!object.chunks.empty()) {
    appendRow(out, "chunks",
              chunkText(object) + " &times; " + std::to_string(object.chunkCount()) + " of " +
                  humanBytes(object.chunkBytes()));
  }
  appendRow(out, "filters", filtersHtml(object));
  // The fill state decides over the text: undefined replaces whatever value was given, a default
  // with no text reads "zero", and any other state with no text ends as "?".
  std::string fill;
  appendHtml(&fill, object.fillValue);
  if (object.fill == QV_FILL_UNDEFINED) {
    fill = "undefined: values never written are not set";
  } else if (object.fill == QV_FILL_DEFAULT) {
    fill = (fill.empty() ? std::string("zero") : fill) + " (HDF5&#39;s default)";
  }
  appendRow(out, "fill value", fill.empty() ? std::string("?") : fill);
  appendRow(out, "stored", storedText(object));
  if (!object.scaleNames.empty()) appendRow(out, "dimension scales", scalesHtml(object.scaleNames));
}

void appendAttributes(std::string* out, const ReportObjects& report, const ReportObject& owner) {
  if (owner.attributes.empty()) return;
  out->append("<table class=\"attributes\">\n<tr><th>attribute</th><th>type</th><th>extents</th>"
              "<th>value</th></tr>\n");
  // The entries are indices into report.objects, where attributes stand beside the other objects.
  for (std::size_t index : owner.attributes) {
    const ReportObject& attribute = report.objects[index];
    out->append("<tr><td class=\"name\">" + nameHtml(attribute.attributeName) + "</td><td>" +
                typeHtml(attribute) + "</td><td>" +
                (attribute.described ? extentsText(attribute) : std::string("?")) + "</td><td>" +
                valueHtml(attribute) + "</td></tr>\n");
  }
  out->append("</table>\n");
}

// The words that follow a dataset's name in its summary line, with the space before them. The
// short format name comes before the full type description here, the reverse of the choice
// typeHtml makes.
std::string briefOf(const ReportObject& object) {
  if (object.kind != DATASET_NODE || !object.described) return "";
  std::string brief = object.format.empty() ? typeHtml(object) : object.format;
  return " <span class=\"brief\">" + brief + " " + extentsText(object) + "</span>";
}

// Writes one object and, by recursion, what lies below it. The index serves twice, for the object
// and for its entry in views, so the two must keep the same order.
void appendObject(std::string* out, const ReportObjects& report, std::size_t index,
                  const ValueViews& views, int depth) {
  const ReportObject& object = report.objects[index];
  // A link ends the walk: its target is written as text and not followed, so a link to a group
  // above it cannot make the recursion run on.
  if (object.link) {
    out->append("<div class=\"object link\"><span class=\"kind\">link</span> <span class=\"name\">" +
                nameHtml(object.name) + "</span> &rarr; ");
    appendFileText(out, object.linkTarget);
    out->append("</div>\n");
    return;
  }
  const bool group = object.kind == GROUP_NODE;
  // In a report of 201 objects only the groups directly under the root start open, being at depth
  // 1; datasets and deeper groups wait for a click.
  const bool open = (group && depth <= kOpenDepth) || report.objects.size() <= kOpenObjects;
  out->append(std::string("<details class=\"object ") + kindName(object.kind) + "\"" +
              (open ? " open" : "") + "><summary><span class=\"kind\">" +
              kindName(object.kind) + "</span> <span class=\"name\">" + nameHtml(object.name) +
              "</span>" + briefOf(object) + "</summary>\n<div class=\"body\">\n");
  out->append("<div class=\"row\"><table class=\"facts\">\n");
  if (!object.aliasOf.empty()) appendRow(out, "alias of", nameHtml(object.aliasOf));
  if (object.kind == DATASET_NODE && object.described) {
    appendDatasetFacts(out, object);
  } else if (object.kind == DATASET_NODE) {
    appendRow(out, "type", "<span class=\"bad\">its type and extents could not be read</span>");
  } else if (object.kind == DATATYPE_NODE) {
    appendRow(out, "type", typeHtml(object));
  } else if (group) {
    appendRow(out, "members", std::to_string(object.members.size()));
  }
  out->append("</table>\n");
  // The test lets a caller pass fewer views than objects, or none; an empty entry adds nothing.
  if (index < views.size()) out->append(views[index]);
  out->append("</div>\n");
  appendAttributes(out, report, object);
  for (std::size_t member : object.members) appendObject(out, report, member, views, depth + 1);
  out->append("</div></details>\n");
}

}  // namespace

// The root is kept in report.root and not among report.objects, so its section is written here,
// without facts or a view. Its members start at depth 1, which kOpenDepth counts from.
void appendTree(std::string* out, const ReportObjects& report, const ValueViews& views) {
  out->append("<section id=\"tree\"><h2>Objects</h2>\n<details class=\"object group\" open>"
              "<summary><span class=\"kind\">group</span> <span class=\"name\">/</span></summary>"
              "\n<div class=\"body\">\n");
  appendAttributes(out, report, report.root);
  for (std::size_t member : report.root.members) appendObject(out, report, member, views, 1);
  out->append("</div></details>\n</section>\n");
}

}  // namespace qvshow
