// The sandbox's settings in the environment, and the check that each holds
// a value the programs can honour.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "access/budget_text.h"
#include "sandbox/sandbox.h"
#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

// A setting in whole units: 0 switches it off, else it takes least to most.
struct WholeSetting {
  const char* name;
  const char* unit;
  std::uint64_t least;
  std::uint64_t most;
};

const WholeSetting kWholeSettings[] = {
    // The limit in bytes has to fit the system's 64 bits; below 16 MiB the
    // child cannot even start its libraries.
    {"QV_MEMORY_LIMIT", "MiB", 16, (~std::uint64_t{0} >> 20)},
    // Ten times the CPU limit is the default time limit, and both end in
    // the system's timers.
    {"QV_CPU_LIMIT", "seconds", 1, 1000000000},
    {"QV_TIME_LIMIT", "seconds", 1, 1000000000},
};

// A budget under 1 KiB leaves a stream's four buffers a few elements each,
// and a run that crawls; above 1 TiB no machine gives it.
constexpr std::size_t kLeastBudget = std::size_t{1} << 10;
constexpr std::size_t kMostBudget = std::size_t{1} << 40;

// Whether the variable is unset or empty: the default holds.
bool unset(const char* text) { return text == nullptr || *text == '\0'; }

bool readWholeNumber(const char* text, std::uint64_t* number) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *number = value;
  return true;
}

bool honoured(const WholeSetting& setting) {
  const char* text = std::getenv(setting.name);
  std::uint64_t number = 0;
  if (unset(text)) return true;
  return readWholeNumber(text, &number) &&
         (number == 0 || (number >= setting.least && number <= setting.most));
}

}  // namespace

std::optional<std::uint64_t> wholeNumberSetting(const char* name) {
  std::uint64_t number = 0;
  if (!readWholeNumber(std::getenv(name), &number)) return std::nullopt;
  return number;
}

bool settingsHonoured(const std::string& program) {
  bool all = true;
  for (const WholeSetting& setting : kWholeSettings) {
    if (honoured(setting)) continue;
    std::fprintf(stderr, "%s: %s takes a whole number of %s from %llu to %llu, or 0 for no limit\n",
                 program.c_str(), setting.name, setting.unit,
                 static_cast<unsigned long long>(setting.least),
                 static_cast<unsigned long long>(setting.most));
    all = false;
  }
  const char* budgetText = std::getenv("QV_MEMORY_BUDGET");
  std::size_t budget = 0;
  if (!unset(budgetText) &&
      (!qv::readBudgetText(budgetText, &budget) || budget < kLeastBudget || budget > kMostBudget)) {
    std::fprintf(stderr,
                 "%s: QV_MEMORY_BUDGET takes bytes, or a number followed by K, M or G, from 1K "
                 "to 1024G\n",
                 program.c_str());
    all = false;
  }
  return all;
}

}  // namespace qvsandbox
