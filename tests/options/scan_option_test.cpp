// The option scanner, call by call, over a table of command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/options.h"

namespace {

// What one call gave: the result, the argument (or "(none)") and the index.
struct Step {
  int result;
  std::string argument;
  int index;
  // Lets EXPECT_EQ compare whole vectors of steps.
  bool operator==(const Step& o) const {
    return result == o.result && argument == o.argument && index == o.index;
  }
};

// Used by GoogleTest to print a mismatch. Results below 32, such as -1 and 0, have no printable
// letter and show as '?', so the final step of "-dv" prints as {-1 '?', (none), 2}.
std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << "{" << s.result << " '" << (s.result > 31 ? static_cast<char>(s.result) : '?')
             << "', " << s.argument << ", " << s.index << "}";
}

// Stands for a null optionArgument, from which a std::string cannot be built.
const std::string kNone = "(none)";

// Runs the scanner from a fresh start over the words (the program's name
// first) until it returns -1.
std::vector<Step> scanAll(std::vector<std::string> words, const char* optionString, int mark) {
  // The pointers lead into words, which is this function's own copy; the steps hold copies of the
  // arguments and so outlive it.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  // The scanner keeps its place in globals, so what an earlier case left must be cleared. Index 1
  // skips the program's name.
  optionIndex = 1;
  optionArgument = nullptr;
  optionPosition = nullptr;
  markOptionErrors = mark;
  std::vector<Step> steps;
  int argc = static_cast<int>(words.size());
  // The bound makes a scanner that never returns -1 fail its case instead of hanging the test.
  for (int calls = 0; calls < 20; ++calls) {
    int result = scanOption(argc, argv.data(), optionString);
    steps.push_back({result, optionArgument != nullptr ? optionArgument : kNone, optionIndex});
    if (result == -1) break;
  }
  EXPECT_EQ(optionPosition, nullptr);
  // Once the words have run out, a further call gives -1 again and leaves
  // the argument as it was.
  if (optionIndex >= argc) {
    int again = scanOption(argc, argv.data(), optionString);
    steps.push_back({again, optionArgument != nullptr ? optionArgument : kNone, optionIndex});
  }
  return steps;
}

struct Case {
  const char* label;
  std::vector<std::string> words;
  // With 1, an unknown letter, a missing argument or a stray colon gives '?'; with 0 it gives the
  // character itself.
  int mark;
  std::vector<Step> steps;
};

TEST(ScanOption, CommandLinesOfTheUnpacker) {
  const char* options = "hdvi:o:f:";
  // The index moves past a word as soon as its first letter is taken, so both letters of "-dv"
  // show 2. An argument in the next word moves it once more: "-di name" gives 2 for 'd' and 3 for
  // 'i'. Cases whose index reaches the number of words end in two -1 steps, the second from the
  // further call in scanAll; those stopped earlier by a word end in one.
  const Case cases[] = {
      {"letters combined", {"p", "-dv"}, 0, {{'d', kNone, 2}, {'v', kNone, 2}, {-1, kNone, 2}, {-1, kNone, 2}}},
      {"unknown letter drops the rest of its word", {"p", "-xd", "-v"}, 0,
       {{'x', kNone, 2}, {'v', kNone, 3}, {-1, kNone, 3}, {-1, kNone, 3}}},
      {"argument in the same word", {"p", "-ifile"}, 0, {{'i', "file", 2}, {-1, "file", 2}, {-1, "file", 2}}},
      {"argument in the next word", {"p", "-i", "file"}, 0, {{'i', "file", 3}, {-1, "file", 3}, {-1, "file", 3}}},
      {"an argument may look like an option", {"p", "-i", "-o", "-d"}, 0,
       {{'i', "-o", 3}, {'d', kNone, 4}, {-1, kNone, 4}, {-1, kNone, 4}}},
      {"letter then letter with argument", {"p", "-di", "name"}, 0,
       {{'d', kNone, 2}, {'i', "name", 3}, {-1, "name", 3}, {-1, "name", 3}}},
      {"argument missing at the end", {"p", "-i"}, 0, {{'i', kNone, 2}, {-1, kNone, 2}, {-1, kNone, 2}}},
      {"argument missing, marked", {"p", "-i"}, 1, {{'?', kNone, 2}, {-1, kNone, 2}, {-1, kNone, 2}}},
      {"double dash ends the options", {"p", "--", "-name"}, 0, {{-1, kNone, 2}}},
      {"a lone dash ends the options", {"p", "-", "-d"}, 0, {{-1, kNone, 2}}},
      {"a word that is no option ends them", {"p", "name", "-d"}, 0, {{-1, kNone, 1}}},
      {"slash marks an option too", {"p", "/d", "/ofile", "x"}, 0,
       {{'d', kNone, 2}, {'o', "file", 3}, {-1, kNone, 3}}},
      {"slash alone is letter 0", {"p", "/", "-d"}, 0, {{0, kNone, 2}, {'d', kNone, 3}, {-1, kNone, 3}, {-1, kNone, 3}}},
      {"unknown letter, marked", {"p", "-x"}, 1, {{'?', kNone, 2}, {-1, kNone, 2}, {-1, kNone, 2}}},
      {"colon inside a word goes on after it", {"p", "-d:v"}, 0,
       {{'d', kNone, 2}, {':', kNone, 2}, {'v', kNone, 2}, {-1, kNone, 2}, {-1, kNone, 2}}},
      {"colon first goes on with the next word", {"p", "-:v", "-h"}, 0,
       {{':', kNone, 2}, {'h', kNone, 3}, {-1, kNone, 3}, {-1, kNone, 3}}},
      {"colon, marked", {"p", "-:"}, 1, {{'?', kNone, 2}, {-1, kNone, 2}, {-1, kNone, 2}}},
      {"no words", {"p"}, 0, {{-1, kNone, 1}, {-1, kNone, 1}}},
      {"a slash word holding another slash is a path", {"p", "-d", "/tmp/x.h5", "-v"}, 0,
       {{'d', kNone, 2}, {-1, kNone, 2}}},
      {"options then a file", {"p", "-f", "/data", "out"}, 0,
       {{'f', "/data", 3}, {-1, kNone, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(scanAll(c.words, options, c.mark), c.steps);
  }
}

TEST(ScanOption, AnArgumentPointsIntoTheWordsThemselves) {
  std::string program = "p";
  std::string word = "-ofile";
  char* argv[] = {&program[0], &word[0], nullptr};
  optionIndex = 1;
  // Null means that no word is half read, so the scan begins at the word optionIndex names.
  optionPosition = nullptr;
  markOptionErrors = 0;
  EXPECT_EQ(scanOption(2, argv, "o:"), 'o');
  // Comparing addresses shows that the argument is not a copy: it starts just after "-o" and lives
  // as long as the word does.
  EXPECT_EQ(optionArgument, &word[2]);
}

}  // namespace
