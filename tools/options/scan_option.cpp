// The option scanner and its globals.
#include <cstring>

#include "options/options.h"

int optionIndex = 1;
char* optionArgument = nullptr;
int markOptionErrors = 1;
char* optionPosition = nullptr;

namespace {

// What a refused letter comes back as.
int refused(int letter) { return markOptionErrors != 0 ? '?' : letter; }

// Whether letter is one of optionString's letters, and if so whether it
// takes an argument.
bool findLetter(const char* optionString, int letter, bool* takesArgument) {
  if (letter == '\0' || letter == ':') return false;
  for (const char* p = optionString; *p != '\0'; ++p) {
    if (*p == letter) {
      *takesArgument = p[1] == ':';
      return true;
    }
  }
  return false;
}

// Whether word starts a run of option letters: it begins with '-', or with
// '/' and holds no further '/' (a word such as /tmp/x.h5 is a path).
bool isOptionWord(const char* word) {
  if (word[0] == '-') return true;
  return word[0] == '/' && std::strchr(word + 1, '/') == nullptr;
}

}  // namespace

extern "C" int scanOption(int argumentCount, char* const* arguments, const char* optionString) {
  char* current = nullptr;  // where the current letter stands
  if (optionPosition != nullptr) {
    ++optionPosition;
    if (*optionPosition != '\0') {
      current = optionPosition;
    } else {
      optionPosition = nullptr;
    }
  }
  if (current == nullptr) {
    if (optionIndex >= argumentCount) return -1;
    char* word = arguments[optionIndex++];
    if (!isOptionWord(word)) {
      --optionIndex;
      optionArgument = nullptr;
      return -1;
    }
    if (std::strcmp(word, "-") == 0 || std::strcmp(word, "--") == 0) {
      optionArgument = nullptr;
      return -1;
    }
    current = word + 1;  // the marker alone ("/") leaves the letter 0
  }
  int letter = static_cast<unsigned char>(*current);
  if (letter == ':') return markOptionErrors != 0 ? '?' : ':';

  bool takesArgument = false;
  if (!findLetter(optionString, letter, &takesArgument)) {
    optionArgument = nullptr;
    optionPosition = nullptr;
    return refused(letter);
  }
  if (!takesArgument) {
    optionArgument = nullptr;
    optionPosition = current;
    return letter;
  }
  optionPosition = nullptr;
  if (current[1] != '\0') {
    optionArgument = current + 1;
  } else if (optionIndex < argumentCount) {
    optionArgument = arguments[optionIndex++];
  } else {
    optionArgument = nullptr;
    return refused(letter);
  }
  return letter;
}
