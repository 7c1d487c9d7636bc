#include "options/program_options.h"

#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "options/options.h"

namespace qvtools {

namespace {
// Whether letter is one of the letters the program handles itself.
bool isOwnLetter(const char* optionString, int letter) {
  if (letter == 'd' || letter == 'h' || letter == 'v' || letter == ':' || letter == '\0') {
    return false;
  }
  return std::strchr(optionString, letter) != nullptr;
}

// The letter a long word stands for ("--help" for 'h', "--version" for 'v')
// when the scan stands at the start of a word that is one, else 0. Inside a
// word of several letters, or after the options' end, there is none.
int longWordLetter(int argc, char** argv) {
  bool betweenWords = optionPosition == nullptr || optionPosition[1] == '\0';
  if (!betweenWords || optionIndex >= argc) return 0;
  const char* word = argv[optionIndex];
  if (std::strcmp(word, "--help") == 0) return 'h';
  if (std::strcmp(word, "--version") == 0) return 'v';
  return 0;
}

// The next option letter: a long word's, which is consumed, or the
// scanner's.
int nextLetter(int argc, char** argv, const char* optionString) {
  int letter = longWordLetter(argc, argv);
  if (letter == 0) return scanOption(argc, argv, optionString);
  ++optionIndex;
  optionPosition = nullptr;
  optionArgument = nullptr;
  return letter;
}
}  // namespace

int scanProgramOptions(int argc, char** argv, const char* optionString,
                       const ProgramTexts& texts, const std::function<int(int letter)>& ownLetter,
                       bool* debug, DebugSwitch debugSwitch) {
  markOptionErrors = 0;
  int letter;
  while ((letter = nextLetter(argc, argv, optionString)) != -1) {
    if (letter == 'd') {
      *debug = true;
      if (debugSwitch == DebugSwitch::kNow) setDebugLevel(2);
    } else if (letter == 'h') {
      texts.printUsage(stdout, true);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } else if (letter == 'v') {
      texts.printVersion(stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } else if (isOwnLetter(optionString, letter)) {
      int status = ownLetter(letter);
      if (status >= 0) return status;
    } else {
      texts.printVersion(stderr);
      texts.printUsage(stderr, false);
      return 1;
    }
  }
  return -1;
}

void keepArgument(std::optional<std::string>* setting) {
  if (optionArgument != nullptr) *setting = optionArgument;
}

}  // namespace qvtools
