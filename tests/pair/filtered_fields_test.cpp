// Fields stored with every compression filter qvcore decodes, written by
// independent writers (h5py with hdf5plugin and Debian's plugins, h5py's
// own LZF and szip, Zstandard chunks written whole): qvunpack exports
// exactly what h5py reads, with HDF5's plugins and with none to find; a
// filter that nothing here decodes is named, and nothing is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "pair_support.h"

namespace {

using qvtest::fileExists;
using qvtest::readFile;

const qvtest::ScratchDir& filteredScratch() {
  static qvtest::ScratchDir dir("filtered");
  return dir;
}

const std::string& filteredDir() {
  static const std::string made = qvtest::makeFixturesIn(filteredScratch(), "pair/make_filtered.py");
  return made;
}

// A directory with no plugin in it, for HDF5_PLUGIN_PATH.
std::string emptyPluginDir() {
  const std::string dir = filteredScratch().file("no-plugins");
  mkdir(dir.c_str(), 0700);
  return dir;
}

// Runs program with HDF5_PLUGIN_PATH set to pluginPath, or as it is when
// pluginPath is empty.
qvtest::RunResult runWithPlugins(const std::string& program, const std::string& pluginPath,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (!pluginPath.empty()) argv = {"env", "HDF5_PLUGIN_PATH=" + pluginPath};
  argv.push_back(qvtest::tool(program));
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::run(argv, filteredScratch().path());
}

std::vector<std::string> fieldNames() {
  std::vector<std::string> names;
  std::istringstream lines(readFile(filteredDir() + "/names"));
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

TEST(FilteredFields, EveryFilterExportsH5pysBytesWithPluginsAndWithout) {
  ASSERT_FALSE(filteredDir().empty());
  const std::vector<std::string> names = fieldNames();
  ASSERT_EQ(names.size(), 63u);
  const std::string input = filteredDir() + "/filtered.h5";
  const std::string out = filteredScratch().file("out");
  struct Plugins {
    const char* name;
    std::string path;
  } plugins[] = {{"HDF5's plugins", ""}, {"no plugin to find", emptyPluginDir()}};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string expected = readFile(filteredDir() + "/" + name + ".bin");
    ASSERT_EQ(expected.size() % (50 * 70), 0u);
    const std::string size = std::to_string(expected.size() / (50 * 70));
    const std::string format = name.find("float32") != std::string::npos  ? "float"
                               : name.find("uint16") != std::string::npos ? "ushort"
                                                                          : "int";
    for (const Plugins& p : plugins) {
      SCOPED_TRACE(p.name);
      qvtest::RunResult r = runWithPlugins("qvunpack", p.path, {"-i", input, "-o", out, "-f", "/" + name});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readFile(out + ".info"),
                pairtest::infoText("DATASET", "/" + name, size, format, "[50,70]"));
      EXPECT_EQ(readFile(out + ".data"), expected);
    }
  }
}

TEST(FilteredFields, AFilterNothingHereDecodesIsNamedAndNothingIsWritten) {
  ASSERT_FALSE(filteredDir().empty());
  const std::string input = filteredDir() + "/undecodable.h5";
  const std::string plugins = emptyPluginDir();
  const std::string named = "'/zfp' is compressed with filter 32013 (zfp), which cannot be decoded here\n"
                            "HDF5 looked for filter plugins in " + plugins + "\n";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
    std::string err;
  } cases[] = {
      {"qvunpack", {"-i", input, "-o", "z", "-f", "/zfp"}, {"z.info", "z.data"},
       named + "Failed to fetch data\n"},
      {"qvlook", {"-i", input, "-o", "z.png", "-f", "/zfp"}, {"z.png"},
       named + "Failed to fetch data\n"},
      // With -d the same, after HDF5's own error report.
      {"qvunpack", {"-d", "-i", input, "-o", "z", "-f", "/zfp"}, {"z.info", "z.data"},
       named + "Failed to fetch data\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + std::string(c.args[0]));
    qvtest::RunResult r = runWithPlugins(c.program, plugins, c.args);
    EXPECT_EQ(r.status, 1);
    std::string err = r.err;
    // HDF5's own error report, which -d turns on, comes first.
    const std::size_t ours = err.find("'/zfp'");
    if (c.args[0] == "-d" && ours != std::string::npos) err = err.substr(ours);
    EXPECT_EQ(err, c.err);
    for (const std::string& output : c.outputs) {
      EXPECT_FALSE(fileExists(filteredScratch().file(output))) << output;
    }
  }
}

}  // namespace
