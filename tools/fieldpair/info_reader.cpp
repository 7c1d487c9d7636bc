// Reading the info file: one "KEY: value" line after another, comments and
// short lines skipped, later lines overriding earlier ones.
#include <cstring>

#include "fieldpair/fieldpair.h"

namespace fieldpair {

namespace {

// A line is read in pieces of at most this many characters.
constexpr int kLineBuffer = 512;

bool isKeyCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first word of value, words being separated by blanks and tabs.
std::string firstWord(const std::string& value) {
  std::size_t start = 0;
  while (start < value.size() && isBlank(value[start])) ++start;
  std::size_t end = start;
  while (end < value.size() && !isBlank(value[end])) ++end;
  return value.substr(start, end - start);
}

// Brings a line to the form its rules are stated for: a carriage return
// before the newline (or ending the file's last line) is dropped, and
// everything from the first "#" on is removed.
void trimLine(char* line, bool lastLine) {
  std::size_t length = std::strlen(line);
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
    line[length - 2] = '\n';
    line[length - 1] = '\0';
  } else if (lastLine && length >= 1 && line[length - 1] == '\r') {
    line[length - 1] = '\0';
  }
  char* comment = std::strchr(line, '#');
  if (comment != nullptr) *comment = '\0';
}

// Splits "KEY:value" (value up to, not including, the newline). False when
// the line has no key of upper-case letters, digits and "_", no colon right
// after it, or nothing after the colon.
bool splitKeyValue(const char* line, std::string* key, std::string* value) {
  std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') --length;
  std::size_t keyLength = 0;
  while (keyLength < length && isKeyCharacter(line[keyLength])) ++keyLength;
  if (keyLength == 0 || keyLength + 1 >= length || line[keyLength] != ':') return false;
  key->assign(line, keyLength);
  value->assign(line + keyLength + 1, length - keyLength - 1);
  return true;
}

bool readKind(const std::string& value, InfoValues* values) {
  std::string word = firstWord(value);
  if (word != "ATTRIBUTE" && word != "DATASET") {
    std::fprintf(stderr, "DATATYPE is not of ATTRIBUTE or DATASET, it is %s\n", word.c_str());
    return false;
  }
  values->kind = word;
  return true;
}

bool readFieldName(const std::string& value, InfoValues* values) {
  std::size_t slash = value.find('/');
  if (slash == std::string::npos) {
    std::fprintf(stderr, "The fieldname has to begin with '/', name is '%s'.\n", value.c_str());
    return false;
  }
  values->fieldName = value.substr(slash);
  return true;
}

bool readElementSize(const std::string& value, InfoValues* values) {
  long long size = 0;
  if (readDecimal(value.c_str(), &size) == Decimal::TooLarge) {
    std::fprintf(stderr, "DATASIZE '%s' is too large\n", value.c_str());
    return false;
  }
  if (size <= 0) {
    std::fprintf(stderr, "DATASIZE is less or equal to 0\n");
    return false;
  }
  values->elementSize = size;
  values->elementSizeGiven = true;
  return true;
}

bool readDimsText(const std::string& value, InfoValues* values) {
  std::string part = value.substr(0, value.find(']'));
  std::size_t open = part.find('[');
  if (part.empty() || open == std::string::npos) {
    std::fprintf(stderr, "Failed to handle dimensions for str '%s'\n", value.c_str());
    return false;
  }
  values->dimsText = part.substr(open + 1);
  return true;
}

bool readKeyValue(const std::string& key, const std::string& value, InfoValues* values) {
  if (key == "DATATYPE") return readKind(value, values);
  if (key == "FIELDNAME") return readFieldName(value, values);
  if (key == "DATASIZE") return readElementSize(value, values);
  if (key == "DATAFORMAT") {
    values->format = firstWord(value);
    return true;
  }
  if (key == "DIMS") return readDimsText(value, values);
  std::fprintf(stderr, "UNRECKOGNIZED INFO FILE IDENTIFIER %s\n", key.c_str());
  return false;
}

}  // namespace

bool readInfo(std::FILE* info, const std::string& infoName, bool debug, InfoValues* values) {
  char line[kLineBuffer];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    trimLine(line, std::feof(info) != 0);
    if (std::strlen(line) < 2) continue;
    std::string key;
    std::string value;
    if (!splitKeyValue(line, &key, &value)) {
      std::fprintf(stderr, "The line %s did not contains 2 columns, check info file '%s'\n", line,
                   infoName.c_str());
      continue;
    }
    if (!readKeyValue(key, value, values)) return false;
  }
  if (std::ferror(info)) {
    if (debug) std::fprintf(stderr, "Failure ocurred when reading info file '%s'\n", infoName.c_str());
    return false;
  }
  return true;
}

}  // namespace fieldpair
