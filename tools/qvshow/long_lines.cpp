#include "qvshow/long_lines.h"

#include <cstdio>
#include <cstring>

#include "qvshow/fact_words.h"
#include "leftout/listed_name.h"
#include "qvshow/text_escapes.h"

namespace qvshow {
namespace {

// Appends text padded with blanks to width, and a blank; longer text in
// full.
void appendColumn(std::string* out, const std::string& text, std::size_t width) {
  out->append(text);
  // The test keeps the unsigned subtraction from wrapping when text is longer than width. "group"
  // at width 9 gets four blanks here and one below; longer text shifts the later columns but stays
  // separated.
  if (text.size() < width) out->append(width - text.size(), ' ');
  out->push_back(' ');
}

// The first maxCharacters characters of text, and "..." when that is not
// all of it.
std::string cutText(const char* text, std::size_t maxCharacters) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t length = std::strlen(text);
  std::size_t at = 0;
  for (std::size_t characters = 0; at < length && characters < maxCharacters; ++characters) {
    std::size_t character = utf8CharacterLength(bytes + at, length - at);
    at += character > 0 ? character : 1;
  }
  return at < length ? std::string(text, at) + "..." : std::string(text);
}

// Whether the format name says all a reader needs of the type: a number
// stored in its native size and the little-endian order of these machines.
bool formatSaysAll(const QV_NodeFacts& facts) {
  if (facts.format[0] == '\0') return false;
  if (facts.typeClass != H5T_INTEGER && facts.typeClass != H5T_FLOAT) {
    return facts.typeText == nullptr;
  }
  return facts.storedElementSize == facts.elementSize && facts.typeText != nullptr &&
         std::strstr(facts.typeText, " big-endian") == nullptr;
}

// The format name, or the type's short form cut at kShownTypeCharacters
// characters where the format name leaves something out.
std::string formatText(const QV_NodeFacts& facts) {
  if (formatSaysAll(facts) || facts.typeText == nullptr) {
    return facts.format[0] != '\0' ? facts.format : "(unknown)";
  }
  return cutText(facts.typeText, kShownTypeCharacters);
}

std::string chunksText(const QV_NodeFacts& facts) {
  if (facts.chunkRank == 0) return "-";
  std::string text;
  appendExtents(&text, facts.chunks, facts.chunkRank, ",");
  return text;
}

std::string filtersText(const QV_NodeFacts& facts) {
  if (facts.filterCount == 0) return "-";
  std::string text;
  for (int i = 0; i < facts.filterCount; ++i) {
    const QV_FilterFact& filter = facts.filters[i];
    if (i > 0) text.push_back(',');
    text.append(filter.name != nullptr ? filter.name : "filter" + std::to_string(filter.id));
    int level = deflateLevel(facts, i);
    if (level >= 0) text.append("(" + std::to_string(level) + ")");
    if (!filter.readable) text.push_back('!');
  }
  return text;
}

std::string storageText(const QV_NodeFacts& facts) {
  std::string text = "stored " + humanBytes(facts.storedBytes) + " of ";
  hsize_t bytes = storedValueBytes(facts);
  if (bytes == HSIZE_UNDEF) return text + "?";
  text += humanBytes(bytes);
  if (bytes > 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " (%.3g)",
                  static_cast<double>(facts.storedBytes) / static_cast<double>(bytes));
    text += ratio;
  }
  return text;
}

// The facts a peer listing gives beside the storage, each only where it
// tells something: " max [unlimited,30]" where the extents may grow, " fill
// -999" for a fill value the writer set, " scales /x,/y" for attached
// dimension scales (several of one dimension joined by "|").
std::string peerFactsText(const QV_NodeFacts& facts) {
  std::string text;
  bool grows = false;
  for (int i = 0; i < facts.rank; ++i) grows = grows || facts.maxDims[i] != facts.dims[i];
  if (grows) {
    text += " max [";
    for (int i = 0; i < facts.rank; ++i) {
      if (i > 0) text.push_back(',');
      text += facts.maxDims[i] == H5S_UNLIMITED ? "unlimited" : std::to_string(facts.maxDims[i]);
    }
    text.push_back(']');
  }
  if (facts.fill == QV_FILL_USER && facts.fillValue[0] != '\0') {
    text += " fill ";
    text += facts.fillValue;
  }
  if (facts.scaleNames != nullptr) {
    text += " scales ";
    std::string names(facts.scaleNames);
    if (!names.empty() && names.back() == '\n') names.pop_back();
    // A dimension without a scale stands as "-".
    std::string joined;
    for (std::size_t at = 0; at <= names.size();) {
      std::size_t end = names.find('\n', at);
      if (end == std::string::npos) end = names.size();
      if (at > 0) joined.push_back(',');
      joined += end > at ? names.substr(at, end - at) : "-";
      at = end + 1;
    }
    for (char& c : joined) c = c == '\t' ? '|' : c;
    appendListingText(&text, joined.data(), joined.size(), joined.size());
  }
  return text;
}

// Expects a value to be present; appendLongLine checks for QV_VALUE_NONE before calling.
void appendValue(std::string* out, const QV_NodeFacts& facts) {
  if (facts.valueKind == QV_VALUE_NUMBER) {
    out->append(facts.value, facts.valueLength);
    return;
  }
  out->push_back('"');
  bool whole = appendListingText(out, facts.value, facts.valueLength, kShownValueCharacters);
  out->push_back('"');
  // The dots follow when the string was cut here or was already incomplete in the facts. They
  // stand outside the quotes, so they cannot be taken for part of the value.
  if (!whole || !facts.valueWhole) out->append("...");
}

}  // namespace

std::string humanBytes(hsize_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double scaled = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // The first division has already been done, so unit 0 is KiB. For 20971520 bytes, scaled starts
  // at 20480, one more division gives 20, and the result is "20.0 MiB". The bound of 5 keeps the
  // index on the last unit.
  while (scaled >= 1024.0 && unit < 5) {
    scaled /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", scaled, kUnits[unit]);
  return text;
}

void appendLongLine(std::string* out, const QV_Node& node, const QV_NodeFacts& facts) {
  std::string line;
  // The name as the plain listing writes it, so that a newline or a
  // terminal's control sequence in it cannot break or forge a line.
  appendColumn(&line, qvtools::listedName(node.name), 40);
  bool detailed = facts.described && (node.kind == DATASET_NODE || node.kind == ATTRIBUTE_NODE);
  if (!detailed && node.kind == DATATYPE_NODE && facts.typeText != nullptr) {
    appendColumn(&line, kindName(node.kind), 9);
    line.append(cutText(facts.typeText, kShownTypeCharacters));
  } else if (!detailed) {
    line.append(kindName(node.kind));
  } else {
    appendColumn(&line, kindName(node.kind), 9);
    appendColumn(&line, formatText(facts), 8);
    std::string dims = facts.empty ? "empty" : dimsText(facts);
    if (node.kind == DATASET_NODE) {
      appendColumn(&line, dims, 14);
      const char* layout = layoutName(facts.layout);
      appendColumn(&line, layout != nullptr ? layout : "-", 10);
      appendColumn(&line, chunksText(facts), 12);
      appendColumn(&line, filtersText(facts), 16);
      line.append(storageText(facts));
      line.append(peerFactsText(facts));
    } else if (facts.valueKind != QV_VALUE_NONE) {
      appendColumn(&line, dims, 14);
      appendValue(&line, facts);
    } else {
      line.append(dims);
    }
  }
  if (facts.aliasOf != nullptr) {
    line.append(" alias of ");
    line.append(qvtools::listedName(facts.aliasOf));
  }
  out->append(line);
  out->push_back('\n');
}

void appendLongLink(std::string* out, const char* name, const QV_LinkFact& link) {
  std::string line;
  appendColumn(&line, qvtools::listedName(name), 40);
  appendColumn(&line, "link", 9);
  appendColumn(&line, linkKindName(link.kind), 8);
  if (link.kind == QV_LINK_EXTERNAL) {
    line.append(qvtools::listedName(link.file != nullptr ? link.file : ""));
    line.push_back(':');
  }
  line.append(qvtools::listedName(link.target != nullptr ? link.target : ""));
  out->append(line);
  out->push_back('\n');
}

}  // namespace qvshow
