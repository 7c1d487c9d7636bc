/*
 * Runs the Python helpers and the built tools as child processes for the pair tests. A helper that
 * exits nonzero fails the calling test without stopping it, so the path or lines still come back
 * and may be unusable.
 */
#include "pair_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pairtest {

std::string makeFieldsFile(const qvtest::ScratchDir& dir) {
  std::string path = dir.file("fields.h5");
  qvtest::RunResult made = qvtest::runPython("pair/make_fields.py", {path});
  EXPECT_EQ(made.status, 0) << made.err;
  return path;
}

std::string infoText(const std::string& kind, const std::string& name, const std::string& size,
                     const std::string& format, const std::string& dims) {
  // The values go in verbatim: dims must bring its own brackets, as in "[2,3]".
  return "DATATYPE: " + kind + "\nFIELDNAME: " + name + "\nDATASIZE: " + size +
         "\nDATAFORMAT: " + format + "\nDIMS: " + dims + "\n";
}

std::vector<std::string> describe(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> args;
  // The pairs are flattened in order: {a.h5, /x}, {b.h5, *} becomes a.h5 /x b.h5 *.
  for (const auto& field : fields) {
    args.push_back(field.first);
    args.push_back(field.second);
  }
  qvtest::RunResult described = qvtest::runPython("pair/describe_fields.py", args);
  EXPECT_EQ(described.status, 0) << described.err;
  std::vector<std::string> lines;
  std::istringstream text(described.out);
  // The final newline adds no empty line, and empty output gives no lines, so check the count
  // before indexing.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

qvtest::RunResult runTool(const std::string& name, const std::vector<std::string>& args,
                          const std::string& cwd, const qvtest::ChildLimits& limits) {
  // The exit status is left to the caller, since some tests expect 1.
  std::vector<std::string> argv{qvtest::tool(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::run(argv, cwd, limits);
}

}  // namespace pairtest
