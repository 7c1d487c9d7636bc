// The programs' OpenMP workers wait passively unless the user chose a
// policy, as OpenMP itself reports it (OMP_DISPLAY_ENV) at start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

// The wait policy line OpenMP prints for the program, or "" when this
// OpenMP prints none.
std::string waitPolicyOf(const std::string& program, const char* chosen) {
  std::vector<std::string> argv{"env", "OMP_DISPLAY_ENV=true"};
  if (chosen != nullptr) argv.push_back(std::string("OMP_WAIT_POLICY=") + chosen);
  else argv.insert(argv.begin() + 1, {"-u", "OMP_WAIT_POLICY"});
  argv.push_back(qvtest::tool(program));
  argv.push_back("-v");
  const qvtest::RunResult run = qvtest::run(argv);
  const std::string& text = run.err + run.out;
  const std::size_t at = text.find("OMP_WAIT_POLICY = ");
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

TEST(ProgramsWaitPolicy, PassiveUnlessChosen) {
  for (const char* program : {"qvunpack", "qvpack", "qvlook"}) {
    SCOPED_TRACE(program);
    const std::string passive = waitPolicyOf(program, nullptr);
    if (passive.empty()) GTEST_SKIP() << "this OpenMP does not print its settings";
    EXPECT_EQ(passive, "OMP_WAIT_POLICY = 'PASSIVE'");
    EXPECT_EQ(waitPolicyOf(program, "active"), "OMP_WAIT_POLICY = 'ACTIVE'");
  }
}

}  // namespace
