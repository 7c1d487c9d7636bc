// qvshow writes names that hold control characters escaped, so that no name
// can forge a line of the listing or act on the terminal; other names,
// backslashes and all, are written as they are. The lines on standard error
// that name what a listing left out write names the same way.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace {

TEST(QvshowNames, ControlCharactersAreEscaped) {
  qvtest::ScratchDir dir("listed-names");
  hid_t file = H5Fcreate(dir.file("names.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hid_t scalar = H5Screate(H5S_SCALAR);
  hid_t forging = H5Gcreate2(file, "x\n", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  for (hid_t where : {forging, file}) {
    const char* names[] = {"forged", "tab\there\\", "esc\x1b[31m", "plain\\back", "del\x7f"};
    for (const char* name : names) {
      if (where == forging && name != names[0]) continue;
      if (where == file && name == names[0]) continue;
      H5Dclose(H5Dcreate2(where, name, H5T_NATIVE_INT, scalar, H5P_DEFAULT, H5P_DEFAULT,
                          H5P_DEFAULT));
    }
  }
  H5Gclose(forging);
  H5Sclose(scalar);
  H5Fclose(file);
  qvtest::RunResult r = qvtest::run({qvtest::tool("qvshow"), "names.h5"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "/del\\x7f                                 is a dataset\n"
            "/esc\\x1b[31m                             is a dataset\n"
            "/plain\\\\back                             is a dataset\n"
            "/tab\\there\\\\                             is a dataset\n"
            "/x\\n                                     is a group\n"
            "/x\\n/forged                              is a dataset\n");
}

TEST(QvshowNames, LeftOutLinesEscapeTheirNames) {
  qvtest::ScratchDir dir("left-out-names");
  // A dataset and an attribute of the root that share a name: the dataset is
  // left out, and its line names it.
  hid_t file = H5Fcreate(dir.file("clash.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hid_t scalar = H5Screate(H5S_SCALAR);
  const char* name = "esc\x1b]0;owned\x07";
  H5Dclose(H5Dcreate2(file, name, H5T_NATIVE_INT, scalar, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  H5Aclose(H5Acreate2(file, name, H5T_NATIVE_INT, scalar, H5P_DEFAULT, H5P_DEFAULT));
  H5Sclose(scalar);
  H5Fclose(file);
  const std::string shown = "/esc\\x1b]0;owned\\x07";
  const std::string line =
      "'" + shown + "' is both an attribute and a dataset in 'clash.h5'; the "
      "dataset and its attributes are not listed\n";
  qvtest::RunResult listing = qvtest::run({qvtest::tool("qvshow"), "clash.h5"}, dir.path());
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.out, shown + std::string(40 - shown.size(), ' ') + " is an attribute\n");
  EXPECT_EQ(listing.err, "qvshow: " + line);
}

// Every kind of character that could hide what a name is, in the plain
// listing and the long one: C0 and C1 controls, bidirectional controls, the
// separators, bytes that are not UTF-8 and the backslash are escaped, so
// that each escape reads one way; a name without them prints as it is.
TEST(QvshowNames, EveryHidingCharacterIsEscapedOneWay) {
  qvtest::ScratchDir dir("hiding-names");
  hid_t file = H5Fcreate(dir.file("names.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hid_t scalar = H5Screate(H5S_SCALAR);
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"a\nb", "/a\\nb"},
      {"a\\nb", "/a\\\\nb"},
      {"bidi\xe2\x80\xae" "exe.txt", "/bidi\\u202e" "exe.txt"},
      {"c1\xc2\x9b" "31m", "/c1\\u009b31m"},
      {"esc\x1b[2J", "/esc\\x1b[2J"},
      {"iso\xe2\x81\xa6x\xe2\x81\xa9", "/iso\\u2066x\\u2069"},
      {"latin\xe9", "/latin\\xe9"},
      {"plain caf\xc3\xa9", "/plain caf\xc3\xa9"},
      {"sep\xe2\x80\xa8\xe2\x80\xa9", "/sep\\u2028\\u2029"},
  };
  for (const Case& c : cases) {
    H5Dclose(H5Dcreate2(file, c.name, H5T_NATIVE_INT, scalar, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  }
  H5Sclose(scalar);
  H5Fclose(file);
  std::string plain;
  std::string detailed;
  for (const Case& c : cases) {
    const std::string shown = c.shown;
    // Columns count bytes; the one name with a two-byte letter is a byte
    // wider than it looks.
    plain += shown + std::string(40 - shown.size(), ' ') + " is a dataset\n";
    detailed += shown + std::string(41 - shown.size(), ' ') +
                "dataset   int      [0]            contiguous -            -                stored 0 B "
                "of 4 B (0)\n";
  }
  qvtest::RunResult r = qvtest::run({qvtest::tool("qvshow"), "names.h5"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain);
  qvtest::RunResult l = qvtest::run({qvtest::tool("qvshow"), "-l", "names.h5"}, dir.path());
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.out, detailed);
}

}  // namespace
