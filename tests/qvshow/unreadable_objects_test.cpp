// qvshow on files HDF5 cannot read whole: an object whose header is spoilt
// is named as left out and the run fails, never a short listing with status
// 0; and a sound file with very many attributes is listed in one pass.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "fixtures/fixture_files.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

const std::string& spoiltDir() {
  static qvtest::ScratchDir dir("spoilt-headers");
  static const std::string made = qvtest::makeFixturesIn(dir, "qvshow/make_spoilt_headers.py");
  return made;
}

std::string line(const std::string& name, const char* kind) {
  char text[128];
  std::snprintf(text, sizeof text, "%-40s is %s\n", name.c_str(), kind);
  return text;
}

TEST(QvshowUnreadable, ASpoiltHeaderIsNamedAndFailsTheRun) {
  ASSERT_FALSE(spoiltDir().empty());
  const std::string a = line("/a", "an attribute");
  const std::string d = line("/d", "a dataset");
  const std::string g = line("/g", "a group");
  const std::string gd = line("/g/d", "a dataset");
  const std::string below = line("/g/s", "a group") + line("/g/s/x", "a dataset");
  const std::string unread = "' could not be read; it and all below it are not listed\n";
  const std::string inPart =
      "' could not be read whole; some of what it holds is not listed\n";
  struct Case {
    const char* file;
    std::string out;
    std::string leftOut;
    std::string then;
  } cases[] = {
      {"dataset_header", a + g + gd + below, "/d", unread},
      {"group_header", a + d, "/g", unread},
      {"nested_dataset_header", a + d + g + below, "/g/d", unread},
      {"subgroup_heap", d + line("/sub", "a group"), "/sub", inPart},
      {"subgroup_btree", d + line("/sub", "a group"), "/sub", inPart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = std::string(c.file) + ".h5";
    qvtest::RunResult r = qvtest::run({qvtest::tool("qvshow"), file}, spoiltDir());
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "qvshow: '" + c.leftOut + "' in '" + file + c.then);
    // Every object h5py reaches is listed.
    std::istringstream reached(qvtest::readFile(spoiltDir() + "/" + c.file + ".h5py"));
    for (std::string name; std::getline(reached, name);) {
      EXPECT_NE(("\n" + r.out).find("\n" + name + " "), std::string::npos) << name;
    }
  }
}

// A dataset and a group with 100,000 attributes each, written with the C API.
void writeManyAttributes(const std::string& name, int count) {
  hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
  hid_t file = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
  hid_t scalar = H5Screate(H5S_SCALAR);
  hid_t owners[2] = {
      H5Dcreate2(file, "d", H5T_NATIVE_INT, scalar, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
      H5Gcreate2(file, "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)};
  const signed char one = 1;
  for (hid_t owner : owners) {
    for (int i = 0; i < count; ++i) {
      char attributeName[16];
      std::snprintf(attributeName, sizeof attributeName, "a%06d", i);
      hid_t attribute =
          H5Acreate2(owner, attributeName, H5T_NATIVE_SCHAR, scalar, H5P_DEFAULT, H5P_DEFAULT);
      H5Awrite(attribute, H5T_NATIVE_SCHAR, &one);
      H5Aclose(attribute);
    }
  }
  H5Dclose(owners[0]);
  H5Gclose(owners[1]);
  H5Sclose(scalar);
  H5Fclose(file);
  H5Pclose(access);
}

TEST(QvshowUnreadable, AHundredThousandAttributesAreListedInOnePass) {
  constexpr int kCount = 100000;
  qvtest::ScratchDir dir("many-attributes");
  writeManyAttributes(dir.file("many.h5"), kCount);
  const auto start = std::chrono::steady_clock::now();
  qvtest::RunResult r = qvtest::run({qvtest::tool("qvshow"), "many.h5"}, dir.path());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string expected;
  for (const char* owner : {"/d", "/g"}) {
    expected += line(owner, owner[1] == 'd' ? "a dataset" : "a group");
    for (int i = 0; i < kCount; ++i) {
      char attributeName[24];
      std::snprintf(attributeName, sizeof attributeName, "%s/a%06d", owner, i);
      expected += line(attributeName, "an attribute");
    }
  }
  // HDF5 gives attributes stored densely in the order of its own index.
  auto sortedLines = [](const std::string& text) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string one; std::getline(in, one);) lines.insert(one);
    return lines;
  };
  EXPECT_TRUE(sortedLines(r.out) == sortedLines(expected));
  EXPECT_EQ(r.out.substr(0, 44), line("/d", "a dataset").substr(0, 44));
  // Quadratic lookups took minutes here; one pass takes a second or two.
  // The bound only tells the two apart, with room for a slow or loaded
  // machine (the sanitizers' builds run slower still).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 60.0);
#else
  (void)seconds;
#endif
}

}  // namespace
