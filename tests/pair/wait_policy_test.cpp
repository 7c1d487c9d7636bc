// The programs' OpenMP workers wait passively unless the user chose a
// policy or a spin count, as OpenMP itself reports its settings
// (OMP_DISPLAY_ENV) at start: a passive policy spins not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

// The line OpenMP prints for that setting when the program starts with the
// environment given (after the wait policy and spin count are unset), or ""
// when this OpenMP prints none.
std::string settingOf(const std::string& program, const std::vector<std::string>& environment,
                      const std::string& setting) {
  std::vector<std::string> argv{"env", "-u", "OMP_WAIT_POLICY", "-u", "GOMP_SPINCOUNT",
                                "OMP_DISPLAY_ENV=verbose"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(qvtest::tool(program));
  argv.push_back("-v");
  const qvtest::RunResult run = qvtest::run(argv);
  const std::string& text = run.err + run.out;
  // Newer releases put the device the setting is for ("[host] ") before it.
  const std::size_t at = text.find(" " + setting + " = ");
  return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at) - at - 1);
}

TEST(ProgramsWaitPolicy, PassiveUnlessChosen) {
  for (const char* program : {"qvshow", "qvunpack", "qvpack", "qvsample", "qvlook"}) {
    SCOPED_TRACE(program);
    if (settingOf(program, {}, "OMP_WAIT_POLICY").empty())
      GTEST_SKIP() << "this OpenMP does not print its settings";
    EXPECT_EQ(settingOf(program, {}, "GOMP_SPINCOUNT"), "GOMP_SPINCOUNT = '0'");
    EXPECT_EQ(settingOf(program, {"OMP_WAIT_POLICY=active"}, "OMP_WAIT_POLICY"),
              "OMP_WAIT_POLICY = 'ACTIVE'");
    EXPECT_EQ(settingOf(program, {"OMP_WAIT_POLICY=active"}, "GOMP_SPINCOUNT"),
              "GOMP_SPINCOUNT = '30000000000'");
    EXPECT_EQ(settingOf(program, {"GOMP_SPINCOUNT=1234"}, "GOMP_SPINCOUNT"),
              "GOMP_SPINCOUNT = '1234'");
  }
}

}  // namespace
