#include "options/program_options.h"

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
}  // namespace

int scanProgramOptions(int argc, char** argv, const char* optionString,
                       const ProgramTexts& texts, const std::function<int(int letter)>& ownLetter,
                       bool* debug, DebugSwitch debugSwitch) {
  markOptionErrors = 0;
  int letter;
  while ((letter = scanOption(argc, argv, optionString)) != -1) {
    if (letter == 'd') {
      *debug = true;
      if (debugSwitch == DebugSwitch::kNow) setDebugLevel(2);
    } else if (letter == 'h') {
      texts.printUsage(true);
      return 0;
    } else if (letter == 'v') {
      texts.printVersion();
      return 0;
    } else if (isOwnLetter(optionString, letter)) {
      int status = ownLetter(letter);
      if (status >= 0) return status;
    } else {
      texts.printVersion();
      texts.printUsage(false);
      return 1;
    }
  }
  return -1;
}

void keepArgument(std::optional<std::string>* setting) {
  if (optionArgument != nullptr) *setting = optionArgument;
}

}  // namespace qvtools
