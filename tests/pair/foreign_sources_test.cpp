// qvunpack exports values that lie in other files only when those files lie
// in the directory of the HDF5 file, run from any current directory; the
// environment can allow them, but not point HDF5 elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/foreign_files.h"
#include "pair_support.h"

namespace {

using qvtest::fileExists;
using qvtest::readFile;

TEST(QvunpackForeignSources, SourcesOutsideTheFilesDirectoryAreRefused) {
  const std::string root = qvtest::foreignRoot();
  ASSERT_FALSE(root.empty());
  qvtest::ScratchDir out("foreign-out");
  const std::string data = root + "/data";
  const std::string other = root + "/other";
  auto refusal = [&](const std::string& dataset, const std::string& kind,
                     const std::string& written, const std::string& leadsTo) {
    return "/" + dataset + ": values from the " + kind + " '" + written + "' (" + leadsTo +
           ") outside " + data + " are not read; set QV_FOREIGN_DATA=allow to read them\n" +
           "Error occured when trying to fill node '/" + dataset + "'\nFailed to fetch data\n";
  };
  struct Case {
    const char* label;
    std::vector<std::string> environment;
    std::vector<std::string> options;
    const char* dataset;
    std::string err;  // "" when the export succeeds
  };
  const Case cases[] = {
      // Without -d, the refusal and its hint come before the program's line.
      {"external storage in /etc/passwd", {}, {}, "ext_passwd",
       "/ext_passwd: values from the external file '/etc/passwd' (/etc/passwd) outside " + data +
           " are not read; set QV_FOREIGN_DATA=allow to read them\nFailed to fetch data\n"},
      {"a virtual source above the file, without -d", {}, {}, "vds_up",
       "/vds_up: values from the virtual source file '../other/src.h5' (" + other +
           "/src.h5) outside " + data +
           " are not read; set QV_FOREIGN_DATA=allow to read them\nFailed to fetch data\n"},
      {"the same with -d", {}, {"-d"}, "ext_passwd",
       refusal("ext_passwd", "external file", "/etc/passwd", "/etc/passwd")},
      {"a link beside the file to /etc/passwd", {}, {"-d"}, "ext_link",
       refusal("ext_link", "external file", "passwd_link", "/etc/passwd")},
      {"a virtual source by an absolute name", {}, {"-d"}, "vds_absolute",
       refusal("vds_absolute", "virtual source file", other + "/src.h5", other + "/src.h5")},
      {"a virtual source above the file", {}, {"-d"}, "vds_up",
       refusal("vds_up", "virtual source file", "../other/src.h5", other + "/src.h5")},
      {"a link beside the file to a virtual source", {}, {"-d"}, "vds_link",
       refusal("vds_link", "virtual source file", "src_link.h5", other + "/src.h5")},
      {"an external file prefix from the environment", {"HDF5_EXTFILE_PREFIX=" + other},
       {"-d"}, "ext_beside",
       refusal("ext_beside", "external file", "values.bin", other + "/values.bin")},
      {"a virtual source prefix from the environment", {"HDF5_VDS_PREFIX=" + other}, {"-d"},
       "vds_beside",
       refusal("vds_beside", "virtual source file", "beside.h5", other + "/beside.h5")},
      // A field of the file's own values is read without a look at the
      // others' sources; one drawing on other files after that look.
      {"the file's own values", {}, {}, "chain_33", ""},
      {"external storage beside the file", {}, {}, "ext_beside", ""},
      {"a virtual source beside the file", {}, {}, "vds_beside", ""},
      // Read through a source that draws on another file beside it.
      {"a virtual source beside the file drawing on another", {}, {}, "vds_nested_beside", ""},
      {"numbered virtual sources beside the file", {}, {}, "vds_blocks", ""},
      {"allowed: /etc/passwd", {"QV_FOREIGN_DATA=allow"}, {}, "ext_passwd", ""},
      {"allowed: a link to /etc/passwd", {"QV_FOREIGN_DATA=allow"}, {}, "ext_link", ""},
      {"allowed: a source above the file", {"QV_FOREIGN_DATA=allow"}, {}, "vds_up", ""},
      {"allowed: a source by an absolute name", {"QV_FOREIGN_DATA=allow"}, {}, "vds_absolute",
       ""},
      // HDF5 1.10 takes the file of that name in the current directory;
      // later releases fail the read at the one beside the file.
      {"allowed: a source that does not open", {"QV_FOREIGN_DATA=allow"}, {}, "vds_broken",
       qvtest::foreignReadFails("vds_broken") ? "Failed to fetch data\n" : ""},
      {"an external file prefix under ${ORIGIN}", {"HDF5_EXTFILE_PREFIX=${ORIGIN}/../other"},
       {"-d"}, "ext_beside",
       refusal("ext_beside", "external file", "values.bin", other + "/values.bin")},
      {"a virtual source prefix under ${ORIGIN}", {"HDF5_VDS_PREFIX=${ORIGIN}/../other"},
       {"-d"}, "vds_beside",
       refusal("vds_beside", "virtual source file", "beside.h5", other + "/beside.h5")},
      // The prefixes given in the environment may name the file's directory.
      {"an external file prefix of ${ORIGIN}", {"HDF5_EXTFILE_PREFIX=${ORIGIN}"}, {"-d"},
       "ext_beside", ""},
      {"a virtual source prefix of ${ORIGIN}", {"HDF5_VDS_PREFIX=${ORIGIN}"}, {"-d"},
       "vds_beside", ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string prefix = out.file("export" + std::to_string(++number));
    // Nothing of the caller's environment decides the outcome.
    std::vector<std::string> argv{"/usr/bin/env", "-u", "QV_FOREIGN_DATA", "-u",
                                  "HDF5_EXTFILE_PREFIX", "-u", "HDF5_VDS_PREFIX"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.push_back(qvtest::tool("qvunpack"));
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(),
                {"-i", "../data/foreign.h5", "-o", prefix, "-f", std::string("/") + c.dataset});
    // From another directory than the file's, with the file named relatively.
    qvtest::RunResult result = qvtest::run(argv, root + "/run");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(readFile(prefix + ".info"),
                pairtest::infoText("DATASET", std::string("/") + c.dataset, "4", "int", "[8]"));
      EXPECT_EQ(readFile(prefix + ".data"), qvtest::foreignExpected(c.dataset));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_FALSE(fileExists(prefix + ".info"));
      EXPECT_FALSE(fileExists(prefix + ".data"));
    }
  }
}

}  // namespace
