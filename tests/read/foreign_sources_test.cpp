// The fetch reads external files and virtual sources only where they lie in
// the directory of the fetched file, whatever the current directory.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "access/access.h"
#include "fixtures/foreign_files.h"
#include "read/read.h"
#include "read/source_names.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"

namespace {

// Runs the scope in another current directory.
class InDirectory {
 public:
  // If the current directory cannot be told, previous_ stays empty and the destructor does not try
  // to go back. A failed chdir is reported, but the scope still runs, in the old directory.
  explicit InDirectory(const std::string& directory) {
    if (getcwd(previous_, sizeof previous_) == nullptr) previous_[0] = '\0';
    EXPECT_EQ(chdir(directory.c_str()), 0) << directory;
  }
  // The current directory belongs to the whole process. Going back in a destructor also covers a
  // test that an ASSERT ends early, so later tests find their relative names.
  ~InDirectory() {
    if (previous_[0] != '\0') {
      EXPECT_EQ(chdir(previous_), 0);
    }
  }
  // A copy would change the directory back a second time, at the end of its own life.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char previous_[PATH_MAX];
};

// Sets QV_FOREIGN_DATA for the scope.
class ForeignData {
 public:
  // The last argument replaces a value that is already set.
  explicit ForeignData(const char* value) { setenv("QV_FOREIGN_DATA", value, 1); }
  // Removes the variable rather than putting an older value back; SetUp has cleared it before the
  // test body runs.
  ~ForeignData() { unsetenv("QV_FOREIGN_DATA"); }
  ForeignData(const ForeignData&) = delete;
  ForeignData& operator=(const ForeignData&) = delete;
};

// The defaults are what a failed scan returns: no success, no messages, no values.
struct Fetched {
  int result = 0;
  std::string messages;
  std::string values;  // the bytes of the node's data, "" when it has none
};

// Scans the file, fetches the one dataset with verbose on, and checks that
// no HDF5 object stays open.
Fetched fetchOne(const std::string& file, const std::string& dataset) {
  Fetched fetched;
  qvtest::OpenObjects before;
  QV_NodeList* list = scanFile(file.c_str());
  EXPECT_NE(list, nullptr);
  if (list == nullptr) return fetched;
  std::string name = "/" + dataset;
  // Verbose is on for the fetch alone, so messages of the scan do not mix with those compared.
  setDebugLevel(1);
  fetched.messages = qvtest::captureStderr([&] {
    markNodeForFetch(list, name.c_str());
    fetched.result = fetchMarkedNodeData(list);
  });
  setDebugLevel(0);
  const QV_Node* node = findNode(list, name.c_str());
  if (node != nullptr && node->data != nullptr) {
    // Copies 32 bytes, eight elements of four bytes, without looking at the node's dims. A dataset
    // added to these tests must have at least that much data. The copy also has to be made before
    // the list is destroyed.
    fetched.values.assign(static_cast<const char*>(node->data), 8 * 4);
  }
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
  return fetched;
}

// The messages of a fetch refused because a source leads outside the
// directory the file was named in (under the root).
std::string refusal(const std::string& dataset, const std::string& kind,
                    const std::string& written, const std::string& leadsTo,
                    const std::string& directory = "data") {
  // Gives two lines, the reason and then the general failure naming the node. For "ext_passwd" the
  // first starts "/ext_passwd: values from the external file '/etc/passwd' (/etc/passwd) outside",
  // followed by the root and "/data". The name as written and the place it leads to differ when a
  // link or ".." is involved.
  return "/" + dataset + ": values from the " + kind + " '" + written + "' (" + leadsTo +
         ") outside " + qvtest::foreignRoot() + "/" + directory + " are not read; set "
         "QV_FOREIGN_DATA=allow to read them\nError occured when trying to fill node '/" +
         dataset + "'\n";
}

class ForeignSources : public ::testing::Test {
 protected:
  // A QV_FOREIGN_DATA set in the caller's environment could turn the expected refusals into reads,
  // so it is cleared before each test. An empty root ends the test here, before any path is built
  // on it in the body.
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    ASSERT_FALSE(root_.empty());
    unsetenv("QV_FOREIGN_DATA");
  }

  // Must stay declared before file_, which is built from it: members are initialised in the order
  // of their declaration.
  const std::string root_ = qvtest::foreignRoot();
  const std::string file_ = root_ + "/data/foreign.h5";
};

TEST_F(ForeignSources, OnlySourcesInTheFilesDirectoryAreRead) {
  const std::string other = root_ + "/other/src.h5";
  const std::string external = "external file";
  const std::string virtualSource = "virtual source file";
  struct Case {
    const char* dataset;
    const char* directory;  // the current directory, under the root
    std::string messages;   // "" when the values are read
  } cases[] = {
      {"ext_passwd", "run", refusal("ext_passwd", external, "/etc/passwd", "/etc/passwd")},
      {"ext_link", "run", refusal("ext_link", external, "passwd_link", "/etc/passwd")},
      {"vds_absolute", "run", refusal("vds_absolute", virtualSource, other, other)},
      {"vds_up", "run", refusal("vds_up", virtualSource, "../other/src.h5", other)},
      {"vds_link", "run", refusal("vds_link", virtualSource, "src_link.h5", other)},
      {"vds_nested", "run", refusal("vds_nested", external, "/etc/passwd", "/etc/passwd")},
      // The second step is checked in its own file, where "." leads.
      {"vds_nested_self", "run",
       refusal("vds_nested_self", external, "/etc/passwd", "/etc/passwd")},
      {"vds_self", "run", refusal("vds_self", external, "/etc/passwd", "/etc/passwd")},
      {"vds_self_named", "run",
       refusal("vds_self_named", external, "/etc/passwd", "/etc/passwd")},
      {"vds_blocks_out", "run", refusal("vds_blocks_out", virtualSource, "part_%b.h5", other)},
      // HDF5 would take the file of that name in the current directory.
      {"vds_missing", "run",
       refusal("vds_missing", virtualSource, "missing.h5", root_ + "/run/missing.h5")},
      {"vds_elink", "run",
       "/vds_elink: values from the virtual source file 'linked.h5' would be read through an "
       "external link to '../other/src.h5'; set QV_FOREIGN_DATA=allow to read them\n"
       "Error occured when trying to fill node '/vds_elink'\n"},
      // broken.h5 beside the file does not open: HDF5 1.10 would look for
      // it elsewhere, later releases fail the read there and read nothing.
      {"vds_broken", "run",
       qvtest::foreignReadFails("vds_broken")
           ? "Failed to read dataset\nError occured when trying to fill node '/vds_broken'\n"
           : "/vds_broken: the virtual source file 'broken.h5' (" + root_ +
                 "/data/broken.h5) does not open, so HDF5 would look for it elsewhere; set "
                 "QV_FOREIGN_DATA=allow to read them\nError occured when trying to fill node "
                 "'/vds_broken'\n"},
      {"chain_0", "run",
       "/chain_0: its virtual sources are nested more than 32 deep; set QV_FOREIGN_DATA=allow "
       "to read them\n"
       "Error occured when trying to fill node '/chain_0'\n"},
      {"ext_fifo", "run",
       "/ext_fifo: values from the external file 'values.fifo' (" + root_ +
           "/data/values.fifo), which is not a regular file, are not read; set "
           "QV_FOREIGN_DATA=allow to read them\nError occured when trying to fill node "
           "'/ext_fifo'\n"},
      {"chain_1", "run", ""},
      {"ext_beside", "run", ""},
      {"vds_beside", "run", ""},
      {"vds_blocks", "run", ""},
      {"vds_percent", "run", ""},
      {"vds_missing", ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataset);
    InDirectory there(root_ + "/" + c.directory);
    Fetched fetched = fetchOne(file_, c.dataset);
    EXPECT_EQ(fetched.messages, c.messages);
    EXPECT_EQ(fetched.result, c.messages.empty() ? 1 : 0);
    EXPECT_EQ(fetched.values, c.messages.empty() ? qvtest::foreignExpected(c.dataset) : "");
  }
}

// A descriptor's name in /proc leads outside, even to a file that has no
// name any more (deleted, so that its real path cannot be told).
TEST_F(ForeignSources, ADescriptorsNameIsForeign) {
  qvtest::ScratchDir dir("foreign-descriptor");
  // Holds 32 bytes, as much as fetchOne copies, so that a fetch that went through would have bytes
  // to show.
  qvtest::writeFile(dir.file("deleted"), std::string(32, 'x'));
  // Opened before the name is removed: the open descriptor keeps the contents alive after unlink.
  int deleted = open(dir.file("deleted").c_str(), O_RDONLY);
  ASSERT_GE(deleted, 0);
  unlink(dir.file("deleted").c_str());
  // Keeps the real standard input, since the next step puts the deleted file on descriptor 0, the
  // one that /proc/self/fd/0 names.
  int standardInput = dup(0);
  ASSERT_EQ(dup2(deleted, 0), 0);
  Fetched fetched = fetchOne(file_, "ext_descriptor");
  // Standard input is put back before the results are looked at, and the two spare descriptors are
  // closed.
  dup2(standardInput, 0);
  close(standardInput);
  close(deleted);
  // The name appears twice unchanged: the place it leads to is reported as the /proc name itself.
  EXPECT_EQ(fetched.messages, refusal("ext_descriptor", "external file", "/proc/self/fd/0",
                                      "/proc/self/fd/0"));
  EXPECT_EQ(fetched.result, 0);
  EXPECT_EQ(fetched.values, "");
}

// The variable lifts more than the check of the directory: vds_elink, refused for an external
// link, and chain_0, refused for its depth, are read as well. The test stays in the root because
// vds_missing would take another file from "run".
TEST_F(ForeignSources, TheEnvironmentVariableAllowsEverySource) {
  InDirectory there(root_);
  for (const char* dataset :
       {"ext_passwd", "ext_link", "ext_beside", "vds_absolute", "vds_up", "vds_link",
        "vds_beside", "vds_missing", "vds_nested", "vds_nested_self", "vds_self",
        "vds_self_named", "vds_elink", "vds_blocks", "vds_blocks_out", "vds_percent", "chain_0"}) {
    SCOPED_TRACE(dataset);
    // Set anew for each dataset and removed at the end of the round.
    ForeignData allowed("allow");
    Fetched fetched = fetchOne(file_, dataset);
    EXPECT_EQ(fetched.messages, "");
    EXPECT_EQ(fetched.result, 1);
    EXPECT_EQ(fetched.values, qvtest::foreignExpected(dataset));
  }
  // Any other value keeps the check.
  ForeignData other("yes");
  // The same dataset was read under "allow" earlier in this process, so a setting remembered from
  // then would show here.
  EXPECT_EQ(fetchOne(file_, "ext_passwd").result, 0);
}

// A link gives the file two directories. Sources beside the file it leads to are read, while a
// refusal names the directory of the link, "elsewhere", as that is where the file was named. The
// source "../other/src.h5" leads to the same file from "data" and from "elsewhere", so both
// refusals show the same place.
TEST_F(ForeignSources, AFileNamedRelativelyOrByALinkHasItsOwnDirectory) {
  const std::string other = root_ + "/other/src.h5";
  const std::string link = "../elsewhere/foreign_link.h5";
  struct Case {
    const char* label;
    const char* directory;
    std::string file;
    const char* dataset;
    std::string messages;  // "" when the values are read
  } cases[] = {
      {"relative name", "run", "../data/foreign.h5", "ext_beside", ""},
      {"bare name", "data", "foreign.h5", "vds_beside", ""},
      {"bare name, source above", "data", "foreign.h5", "vds_up",
       refusal("vds_up", "virtual source file", "../other/src.h5", other)},
      // Beside the file the link leads to.
      {"link to the file", "run", link, "vds_beside", ""},
      {"link to the file, source above", "run", link, "vds_up",
       refusal("vds_up", "virtual source file", "../other/src.h5", other, "elsewhere")},
      // Found, as HDF5 finds them, only beside the file the link leads to.
      {"link to the file, source a link out", "run", link, "vds_link",
       refusal("vds_link", "virtual source file", "src_link.h5", other, "elsewhere")},
      {"link to the file, source stored outside", "run", link, "vds_nested",
       refusal("vds_nested", "external file", "/etc/passwd", "/etc/passwd", "elsewhere")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The file names are relative, so this must come before the scan: from "run",
    // "../data/foreign.h5" is the file in "data".
    InDirectory there(root_ + "/" + c.directory);
    Fetched fetched = fetchOne(c.file, c.dataset);
    EXPECT_EQ(fetched.messages, c.messages);
    EXPECT_EQ(fetched.result, c.messages.empty() ? 1 : 0);
    EXPECT_EQ(fetched.values, c.messages.empty() ? qvtest::foreignExpected(c.dataset) : "");
  }
}

// HDF5 keeps the prefixes of a dataset's first opening; a dataset the
// caller holds open is read and checked with those.
TEST_F(ForeignSources, ADatasetTheCallerHoldsOpenIsReadAndChecked) {
  // Without a prefix, HDF5 looks for a relative external file in the current directory. Being in
  // "data" lets the caller's own opening of ext_beside find its source.
  InDirectory there(root_ + "/data");
  hid_t file = H5Fopen(file_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  struct Case {
    const char* dataset;
    int result;
  } cases[] = {{"ext_beside", 1}, {"ext_passwd", 0}, {"vds_up", 0}, {"vds_beside", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataset);
    // Stays open during the scan and the fetch, which open the same file again. It is already
    // counted when fetchOne notes the open objects, so it does not disturb that comparison.
    hid_t held = H5Dopen2(file, c.dataset, H5P_DEFAULT);
    ASSERT_GE(held, 0);
    Fetched fetched = fetchOne(file_, c.dataset);
    // The messages are not compared here, only shown when the result is wrong.
    EXPECT_EQ(fetched.result, c.result) << fetched.messages;
    EXPECT_EQ(fetched.values, c.result ? qvtest::foreignExpected(c.dataset) : "");
    // Each dataset is released before the next is opened, and all of them before the file.
    H5Dclose(held);
  }
  H5Fclose(file);
}

// "%b" becomes the block number at every place it stands, "%%" becomes one percent sign, and any
// other use of "%" makes the pattern invalid, also at the end. With block 3, "run%b/part_%b.h5"
// gives "run3/part_3.h5". In "%%b" the first two characters are used up together, so the b stays a
// letter and the name does not count as numbered.
TEST(SourceNames, ExpandAsHdf5Does) {
  struct Case {
    const char* pattern;
    unsigned long long block;
    bool valid;
    const char* name;
    bool numbered;
  } cases[] = {
      {"src.h5", 7, true, "src.h5", false},
      {"part_%b.h5", 12, true, "part_12.h5", true},
      {"run%b/part_%b.h5", 3, true, "run3/part_3.h5", true},
      {"100%%.h5", 0, true, "100%.h5", false},
      {"%%b", 5, true, "%b", false},
      {"bad%d.h5", 0, false, "", false},
      {"trailing%", 0, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string name;
    bool numbered = false;
    bool valid = qv::expandSourceName(c.pattern, c.block, &name, &numbered);
    EXPECT_EQ(valid, c.valid);
    // The name is compared only for a valid pattern; what an invalid one leaves in it is not laid
    // down. The flag is checked in both cases and must stay false for the invalid patterns here.
    if (valid) {
      EXPECT_EQ(name, c.name);
    }
    EXPECT_EQ(numbered, c.numbered);
  }
}

}  // namespace
