// The path rules of the foreign-source check: which real paths lie within a
// directory, and the directory a name lies in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "access/file_paths.h"
#include "support/scratch.h"

namespace {

TEST(FilePaths, APathLiesWithinItsDirectoriesOnly) {
  struct Case {
    const char* path;
    const char* directory;
    bool within;
  } cases[] = {
      {"/data/run/a.h5", "/data/run", true},
      {"/data/run/sub/a.h5", "/data/run", true},
      {"/data/run", "/data/run", true},
      {"/data/run2/a.h5", "/data/run", false},
      {"/data/a.h5", "/data/run", false},
      {"/etc/passwd", "/data/run", false},
      {"/etc/passwd", "/", true},  // a file in the root directory may use any other
      {"/", "/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.directory);
    EXPECT_EQ(qv::liesWithin(c.path, c.directory), c.within);
  }
}

TEST(FilePaths, DirectoriesOfNames) {
  struct Case {
    const char* name;
    const char* directory;
  } cases[] = {
      {"/data/run/a.h5", "/data/run"}, {"/a.h5", "/"}, {"a.h5", ""}, {"sub/a.h5", "sub"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qv::directoryOf(c.name), c.directory);
  }
}

TEST(FilePaths, RealPathsFollowLinksAndTellMissingFromUnknown) {
  qvtest::ScratchDir dir("paths");
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  const std::string base(real);
  qvtest::writeFile(dir.file("file"), "x");
  ASSERT_EQ(symlink("file", dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("no-access").c_str(), 0), 0);
  struct Case {
    const char* name;
    qv::RealPath::Kind kind;
    std::string path;
  } cases[] = {
      {"link", qv::RealPath::Found, base + "/file"},
      {"missing", qv::RealPath::Absent, dir.file("missing")},
      {"file/below", qv::RealPath::Absent, dir.file("file/below")},
      {"loop", qv::RealPath::Absent, dir.file("loop")},
      {"no-access/file", qv::RealPath::Absent, dir.file("no-access/file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::RealPath found = qv::realPath(dir.file(c.name));
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.path, c.path);
  }
  // A name too long to be followed is not known to be harmless.
  const std::string tooLong = "/" + std::string(5000, 'n');
  qv::RealPath unknown = qv::realPath(tooLong);
  EXPECT_EQ(unknown.kind, qv::RealPath::Unknown);
  EXPECT_EQ(unknown.path, tooLong);
  EXPECT_EQ(qv::absoluteName("/x"), "/x");
  chmod(dir.file("no-access").c_str(), 0700);  // so that the scratch directory goes
}

}  // namespace
