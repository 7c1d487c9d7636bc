#include "hostile_support.h"

#include <cstdlib>
#include <fstream>

#include "support/sanitizers.h"
#include "support/scratch.h"

namespace qvtest {

namespace {

constexpr const char* kTimeLimitSeconds = "120";

void add(std::vector<Variant>* variants, std::string name, std::string bytes) {
  variants->push_back(Variant{std::move(name), std::move(bytes)});
}

// Where a sanitizer's report begins in standard error, or npos.
std::size_t reportStart(const std::string& err) {
  std::size_t first = std::string::npos;
  for (const char* marker : {"=================================================================",
                             "AddressSanitizer:DEADLYSIGNAL", "runtime error:"}) {
    std::size_t at = err.find(marker);
    if (at == std::string::npos) continue;
    // A report starts at the beginning of its line.
    std::size_t line = err.rfind('\n', at);
    at = line == std::string::npos ? 0 : line + 1;
    if (first == std::string::npos || at < first) first = at;
  }
  // The empty line a report starts with belongs to it.
  if (first != std::string::npos && first > 0 && err[first - 1] == '\n' &&
      (first == 1 || err[first - 2] == '\n')) {
    --first;
  }
  return first;
}

// HDF5 1.10 prints this at exit, followed by a line naming its interfaces,
// when a file whose superblock is damaged cannot be closed completely
// (h5ls shows the same on such files).
const std::string kShutdownFault = "HDF5: infinite loop closing library\n";

// Takes HDF5's complaint at exit out of messages.
void removeShutdownFault(std::string* messages) {
  std::size_t at = messages->find(kShutdownFault);
  if (at == std::string::npos) return;
  std::size_t end = messages->find('\n', at + kShutdownFault.size());
  messages->erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// Takes out the sanitizer's note that a huge allocation failed (the
// allocation fails as it does outside the sanitizer; see below).
void removeAllocationWarnings(std::string* messages) {
  const std::string note = "WARNING: AddressSanitizer failed to allocate";
  for (std::size_t at; (at = messages->find(note)) != std::string::npos;) {
    std::size_t start = messages->rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::size_t end = messages->find('\n', at);
    messages->erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  }
}

}  // namespace

std::vector<Variant> corruptedVariants(const std::string& fixture, const std::string& bytes) {
  std::vector<Variant> variants;
  const std::size_t size = bytes.size();
  std::set<std::size_t> cuts{0, 8, 100, 512, 2048, size / 4, size / 2, size * 3 / 4, size - 1};
  for (std::size_t length : cuts) {
    if (length < size) add(&variants, fixture + "-cut-" + std::to_string(length), bytes.substr(0, length));
  }
  std::set<std::size_t> offsets{0, 9, 24, 40, 48, 96, 160, 300, 700, 1200};
  for (int eighth = 1; eighth < 8; ++eighth) offsets.insert(size * eighth / 8);
  for (std::size_t offset : offsets) {
    if (offset >= size) continue;
    std::string flipped = bytes;
    flipped[offset] = static_cast<char>(~flipped[offset]);
    add(&variants, fixture + "-flip-" + std::to_string(offset), flipped);
  }
  return variants;
}

// A malformed file can claim a value of terabytes. The programs then take
// their out-of-memory path, as they do outside the sanitizer, where such an
// allocation simply fails.
void letHugeAllocationsFail() {
  static const bool done = [] {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string all = options != nullptr ? options : "";
    setenv("ASAN_OPTIONS", (all + ":allocator_may_return_null=1").c_str(), 1);
    return true;
  }();
  (void)done;
}

HostileRun runHostile(const std::vector<std::string>& argv, const std::string& cwd) {
  letHugeAllocationsFail();
  std::vector<std::string> limited{"timeout", "-s", "KILL", kTimeLimitSeconds};
  limited.insert(limited.end(), argv.begin(), argv.end());
  HostileRun run;
  run.result = qvtest::run(limited, cwd);
  // timeout ends with 137 when it had to kill the program.
  run.hung = run.result.status == 137;
  std::size_t start = reportStart(run.result.err);
  run.messages = run.result.err.substr(0, start);
  removeShutdownFault(&run.messages);
  removeAllocationWarnings(&run.messages);
  if (start != std::string::npos) run.sanitizer = run.result.err.substr(start);
  return run;
}

bool underAddressSanitizer() { return qvtest::builtWithAddressSanitizer(); }

std::string classifyFinding(const std::vector<std::string>& argv, const std::string& cwd) {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string kept = options != nullptr ? options : "";
  // HDF5 is built without frame pointers: only the slow unwinder sees the
  // stack below it.
  setenv("ASAN_OPTIONS", (kept + ":fast_unwind_on_malloc=0").c_str(), 1);
  HostileRun again = runHostile(argv, cwd);
  if (options != nullptr) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  if (again.sanitizer.empty()) return again.hung ? "ours" : "none";
  ScratchDir dir("report");
  writeFile(dir.file("report"), again.sanitizer);
  RunResult verdict = runPython("fuzz/classify_finding.py", {dir.file("report")});
  std::string word = verdict.out.substr(0, verdict.out.find('\n'));
  return word.empty() ? "ours" : word;
}

const std::set<std::string>& knownHdf5Faults() {
  static const std::set<std::string> known = [] {
    std::set<std::string> names;
    std::ifstream list(std::string(QV_TESTS_SOURCE_DIR) + "/hostile/known-hdf5-faults/variants.txt");
    for (std::string line; std::getline(list, line);) {
      if (line.empty() || line[0] == '#') continue;
      names.insert(line.substr(0, line.find_first_of(" \t")));
    }
    return names;
  }();
  return known;
}

}  // namespace qvtest
