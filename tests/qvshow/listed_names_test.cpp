// qvshow writes names that hold control characters escaped, so that no name
// can forge a line of the listing or act on the terminal; other names,
// backslashes and all, are written as they are.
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
            "/plain\\back                              is a dataset\n"
            "/tab\\there\\\\                             is a dataset\n"
            "/x\\n                                     is a group\n"
            "/x\\n/forged                              is a dataset\n");
}

}  // namespace
