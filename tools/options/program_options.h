// The option loop the three option-taking programs share: -d, -h, -v and
// refused letters are handled alike; each program handles its own letters.
#ifndef QV_TOOLS_PROGRAM_OPTIONS_H
#define QV_TOOLS_PROGRAM_OPTIONS_H

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace qvtools {

// Each prints to the stream given: help and version asked for go to
// standard output, the lines of a wrong call to standard error.
struct ProgramTexts {
  void (*printUsage)(std::FILE* to, bool full);
  void (*printVersion)(std::FILE* to);
};

// How -d acts: through the library at once, or only through *debug, for a
// program whose library work runs in a child process that sets the level.
enum class DebugSwitch { kNow, kInChild };

// Scans the options with optionString (error marks off):
//   -d  sets *debug and, with DebugSwitch::kNow, turns debugging on
//       (setDebugLevel(2));
//   -h and the word --help print the full usage text on standard output
//       and end the run with status 0;
//   -v and the word --version print the version line on standard output and
//       end the run with status 0;
//   any other letter of optionString goes to ownLetter, which returns -1 to
//   go on or the status that ends the run;
//   an unknown letter or ':' prints the version and usage lines on standard
//   error and ends the run with status 1.
// Returns the status that ends the run, or -1 when the options are read.
int scanProgramOptions(int argc, char** argv, const char* optionString,
                       const ProgramTexts& texts, const std::function<int(int letter)>& ownLetter,
                       bool* debug, DebugSwitch debugSwitch = DebugSwitch::kNow);

// Keeps the argument of the option just scanned, when it has one, in place
// of an earlier one.
void keepArgument(std::optional<std::string>* setting);

}  // namespace qvtools

#endif
