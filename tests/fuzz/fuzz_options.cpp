// Fuzzes the option scanner with the option string of each program. The
// input's first byte picks the program and the error mark; the rest, after
// one newline that may follow that byte, are the command-line words, one per
// line (after the program's name). The scanner's globals are set back to
// their starting values before every input, as a fresh program has them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "options/options.h"

namespace {

const char* const kOptionStrings[] = {"hdv", "hdvi:o:f:", "hdvi:o:z:"};
constexpr std::size_t kMaxWords = 64;

// The words, each in an allocation of its own exact size so that reading
// past a word's end is caught.
class Words {
 public:
  explicit Words(const std::string& text) {
    add("prog");
    std::size_t start = 0;
    while (start <= text.size() && words_.size() < kMaxWords) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      add(text.substr(start, end - start));
      start = end + 1;
    }
    words_.push_back(nullptr);
  }
  ~Words() {
    for (char* word : words_) std::free(word);
  }
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;

  int count() const { return static_cast<int>(words_.size()) - 1; }
  char* const* argv() const { return words_.data(); }

  // Whether p points into one of the words (its terminator included).
  bool holds(const char* p) const {
    for (int i = 0; i < count(); ++i) {
      const char* word = words_[i];
      if (p >= word && p <= word + std::strlen(word)) return true;
    }
    return false;
  }

 private:
  void add(const std::string& word) {
    char* copy = static_cast<char*>(std::malloc(word.size() + 1));
    std::memcpy(copy, word.c_str(), word.size() + 1);
    words_.push_back(copy);
  }
  std::vector<char*> words_;
};

bool isLetterOf(const char* optionString, int letter) {
  return letter != ':' && letter != '\0' && std::strchr(optionString, letter) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* optionString = kOptionStrings[data[0] % 3];
  int mark = (data[0] / 3) % 2;
  std::size_t start = size > 1 && data[1] == '\n' ? 2 : 1;
  Words words(std::string(reinterpret_cast<const char*>(data + start), size - start));

  optionIndex = 1;
  optionArgument = nullptr;
  optionPosition = nullptr;
  markOptionErrors = mark;

  // Every call either consumes a letter of some word or ends the scan, so
  // the scan ends within as many calls as the words have characters.
  std::size_t limit = 2;
  for (int i = 0; i < words.count(); ++i) limit += std::strlen(words.argv()[i]) + 1;
  int result = 0;
  std::size_t calls = 0;
  while ((result = scanOption(words.count(), words.argv(), optionString)) != -1) {
    FUZZ_CHECK(++calls <= limit);
    FUZZ_CHECK(optionIndex >= 1 && optionIndex <= words.count());
    FUZZ_CHECK(optionArgument == nullptr || words.holds(optionArgument));
    FUZZ_CHECK(optionPosition == nullptr || words.holds(optionPosition));
    if (mark != 0) {
      FUZZ_CHECK(result == '?' || isLetterOf(optionString, result));
    } else {
      FUZZ_CHECK(result >= 0 && result <= 255);
    }
    if (optionArgument != nullptr && result != ':' && result != '?') {
      const char* letter = std::strchr(optionString, result);
      FUZZ_CHECK(letter != nullptr && letter[1] == ':');
    }
  }
  FUZZ_CHECK(optionIndex >= 1 && optionIndex <= words.count());
  FUZZ_CHECK(optionPosition == nullptr);
  // The scan stays ended.
  char* argument = optionArgument;
  int index = optionIndex;
  if (index >= words.count()) {
    FUZZ_CHECK(scanOption(words.count(), words.argv(), optionString) == -1);
    FUZZ_CHECK(optionArgument == argument && optionIndex == index);
  }
  return 0;
}
