// Shared steps of the field file pair tests: the fixture file, the info text
// qvunpack writes, and h5py's description of fields.
#ifndef QV_TESTS_PAIR_SUPPORT_H
#define QV_TESTS_PAIR_SUPPORT_H

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace pairtest {

// Writes tests/pair/make_fields.py's file into dir and returns its path.
std::string makeFieldsFile(const qvtest::ScratchDir& dir);

// The five lines of an info file.
std::string infoText(const std::string& kind, const std::string& name, const std::string& size,
                     const std::string& format, const std::string& dims);

// One line per (file, field), as tests/pair/describe_fields.py prints it.
std::vector<std::string> describe(const std::vector<std::pair<std::string, std::string>>& fields);

// Runs a built program (qvunpack, qvpack) with the arguments in cwd.
qvtest::RunResult runTool(const std::string& name, const std::vector<std::string>& args,
                          const std::string& cwd = "", const qvtest::ChildLimits& limits = {});

// The bytes of values, as the machine holds them.
template <typename T>
std::string bytesOf(const std::vector<T>& values) {
  std::string bytes(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(&bytes[0], values.data(), bytes.size());
  return bytes;
}

}  // namespace pairtest

#endif
