// qvshow on several processes: the listing merged from the workers' shares
// is the one a single process gives, byte for byte, in every form, with its
// notes on standard error and its exit status; and a worker that dies is
// never a short listing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scratch.h"

namespace {

const char* const kForms[] = {"", "-l", "-j"};

// qvshow with the settings, the form (a letter, or "" for the plain
// listing), the options given (such as -g and its group) and the file.
qvtest::RunResult listWith(const std::vector<std::string>& settings, const char* form,
                           const std::string& file, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{"env"};
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.push_back(qvtest::tool("qvshow"));
  if (*form != '\0') argv.push_back(form);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(file);
  return qvtest::run(argv);
}

// Every process count against one process, every file split however small,
// with the options given.
void expectSameListings(const std::vector<std::string>& files,
                        const std::vector<std::string>& options = {}) {
  for (const std::string& file : files) {
    for (const char* form : kForms) {
      SCOPED_TRACE(file + " " + form);
      const qvtest::RunResult one = listWith({"QV_SCAN_PROCESSES=1"}, form, file, options);
      ASSERT_FALSE(one.signaled);
      for (const char* processes : {"2", "3", "9"}) {
        SCOPED_TRACE(processes);
        const qvtest::RunResult many =
            listWith({std::string("QV_SCAN_PROCESSES=") + processes, "QV_SCAN_SPLIT_OBJECTS=0"},
                     form, file, options);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.signaled, one.signaled);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
      }
    }
  }
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> files;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        files.push_back(dir + "/" + name);
      }
    }
    closedir(listing);
  }
  std::sort(files.begin(), files.end());
  return files;
}

const std::string& madeIn(const char* label, const std::string& script) {
  static std::vector<std::unique_ptr<qvtest::ScratchDir>> dirs;
  static std::vector<std::string> made;
  dirs.push_back(std::make_unique<qvtest::ScratchDir>(label));
  made.push_back(qvtest::makeFixturesIn(*dirs.back(), script));
  return made.back();
}

// A file of many objects: groups of datasets, each with an attribute.
std::string manyObjects(const qvtest::ScratchDir& dir, int groups, int datasets) {
  const std::string file = dir.file("many.h5");
  qvtest::RunResult made = qvtest::runPython(
      "scale/make_many_objects.py", {file, std::to_string(groups), std::to_string(datasets)});
  return made.status == 0 ? file : "";
}

TEST(MergedListing, FixturesAndNameClashes) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  std::vector<std::string> files;
  for (const std::string& name : qvtest::fixtureNames()) files.push_back(qvtest::fixturePath(name));
  expectSameListings(files);
}

TEST(MergedListing, DamagedFiles) {
  const std::string dir = madeIn("spoilt", "qvshow/make_spoilt_headers.py");
  ASSERT_FALSE(dir.empty());
  const std::vector<std::string> files = filesIn(dir, ".h5");
  ASSERT_FALSE(files.empty());
  expectSameListings(files);
}

TEST(MergedListing, DetailedFixtures) {
  const std::string dir = madeIn("details", "qvshow/make_detail_fixtures.py");
  ASSERT_FALSE(dir.empty());
  expectSameListings(filesIn(dir, ".h5"));
}

TEST(MergedListing, ALeftOutRootAttributeNamedBelowAMember) {
  const std::string dir = madeIn("share-edges", "qvshow/make_share_edges.py");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "/slash_attribute.h5";
  const qvtest::RunResult one = listWith({"QV_SCAN_PROCESSES=1"}, "", file);
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("/g/x/LLL"), std::string::npos) << one.err;
  expectSameListings({file});
}

// Objects met again in later shares, soft and external links and a name
// that is not UTF-8: the merged listing names the same aliases and links,
// in the whole file and in one group of it.
TEST(MergedListing, AliasesAndLinksAcrossShares) {
  const std::string dir = madeIn("share-aliases", "qvshow/make_share_edges.py");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "/aliases.h5";
  const qvtest::RunResult one = listWith({"QV_SCAN_PROCESSES=1"}, "-j", file);
  EXPECT_EQ(one.status, 0);
  for (const char* line :
       {"{\"name\": \"/z\", \"kind\": \"dataset\"", "\"alias_of\": \"/a\"}",
        "{\"name\": \"/c\", \"kind\": \"group\", \"alias_of\": \"/b\"}\n",
        "{\"name\": \"/d\", \"kind\": \"link\", \"link\": \"external\", \"target\": \"/x\", "
        "\"file\": \"other.h5\"}\n",
        "\"name_bytes\": \"L+l06Q==\", \"kind\": \"group\", \"alias_of\": \"/b/inner\"}\n"}) {
    EXPECT_NE(one.out.find(line), std::string::npos) << line << "\n" << one.out;
  }
  expectSameListings({file});
  for (const char* group : {"/c", "b/", "/b/inner", "/\xe9t\xe9", "/", "/missing", "/a"}) {
    SCOPED_TRACE(group);
    expectSameListings({file}, {"-g", group});
  }
}

// One group of the detailed fixtures, with types, links and aliases.
TEST(MergedListing, OneGroupOfTheDetailedFixtures) {
  const std::string dir = madeIn("details-groups", "qvshow/make_detail_fixtures.py");
  ASSERT_FALSE(dir.empty());
  for (const char* group : {"/g", "g/h", "/"}) expectSameListings({dir + "/peer_facts.h5"}, {"-g", group});
  expectSameListings({dir + "/types.h5"}, {"-g", "/"});
  expectSameListings({dir + "/hostile.h5"}, {"-g", "/new\nline"});
}

TEST(MergedListing, Corpus) {
  const std::vector<std::string> files =
      filesIn("/usr/lib/python3/dist-packages/tables/tests", ".h5");
  if (files.empty()) GTEST_SKIP() << "no corpus: PyTables' test files are not installed";
  expectSameListings(files);
}

// A file large enough to be split as it is by default.
TEST(MergedListing, ScaleFile) {
  qvtest::ScratchDir dir("merged-scale");
  const std::string file = manyObjects(dir, 40, 100);
  ASSERT_FALSE(file.empty());
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    const qvtest::RunResult one = listWith({"QV_SCAN_PROCESSES=1"}, form, file);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1 + 40 * 2 + 40 * 100 * 2 + 1);
    for (const char* processes : {"2", "5", "16"}) {
      const qvtest::RunResult many =
          listWith({std::string("QV_SCAN_PROCESSES=") + processes}, form, file);
      EXPECT_EQ(many.status, 0);
      EXPECT_TRUE(many.out == one.out);
      EXPECT_EQ(many.err, one.err);
    }
    // One group, listed from the shares of the whole file.
    const qvtest::RunResult group = listWith({"QV_SCAN_PROCESSES=1"}, form, file, {"-g", "/g020"});
    EXPECT_EQ(group.status, 0);
    EXPECT_EQ(std::count(group.out.begin(), group.out.end(), '\n'), 2 + 100 * 2);
    const qvtest::RunResult groupMany =
        listWith({"QV_SCAN_PROCESSES=5"}, form, file, {"-g", "/g020"});
    EXPECT_EQ(groupMany.status, 0);
    EXPECT_TRUE(groupMany.out == group.out);
    EXPECT_EQ(groupMany.err, group.err);
  }
}

// A worker that dies part way through its share: the listing child scans
// that share itself, so the listing is whole; and where the part makes any
// process die, the run ends as the one-process run does.
TEST(MergedListing, AWorkerThatDiesIsNeverAShortListing) {
  // A preloaded library cannot come before the sanitizers' runtime.
  if (qvtest::builtWithAddressSanitizer()) GTEST_SKIP() << "built with the sanitizers";
  qvtest::ScratchDir dir("merged-crash");
  const std::string file = manyObjects(dir, 40, 100);
  ASSERT_FALSE(file.empty());
  const std::string shim = std::string("LD_PRELOAD=") + QV_WORKER_CRASH_SHIM;
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    const qvtest::RunResult whole = listWith({"QV_SCAN_PROCESSES=1"}, form, file);
    for (const char* group : {"g001", "g025", "g039"}) {
      SCOPED_TRACE(group);
      const std::string crash = std::string("QV_CRASH_GROUP=") + group;
      const qvtest::RunResult many =
          listWith({shim, crash, "QV_CRASH_WHERE=workers", "QV_SCAN_PROCESSES=4"}, form, file);
      EXPECT_EQ(many.status, 0);
      EXPECT_TRUE(many.out == whole.out);
      EXPECT_EQ(many.err, "");
      // The share of the group is a worker's: the listing child never opens it.
      if (std::string(group) != "g001") {
        const qvtest::RunResult shared =
            listWith({shim, crash, "QV_CRASH_WHERE=listing", "QV_SCAN_PROCESSES=4"}, form, file);
        EXPECT_EQ(shared.status, 0);
        EXPECT_TRUE(shared.out == whole.out);
      }
      const qvtest::RunResult oneDies = listWith({shim, crash, "QV_SCAN_PROCESSES=1"}, form, file);
      EXPECT_EQ(oneDies.status, 1);
      EXPECT_EQ(oneDies.out, "");
      for (const char* processes : {"2", "4"}) {
        const qvtest::RunResult allDie =
            listWith({shim, crash, std::string("QV_SCAN_PROCESSES=") + processes}, form, file);
        EXPECT_EQ(allDie.status, oneDies.status);
        EXPECT_EQ(allDie.out, oneDies.out);
        EXPECT_EQ(allDie.err, oneDies.err);
      }
    }
  }
}

// qvshow -r with the settings: its run, and the references it wrote.
struct ReferencesRun {
  qvtest::RunResult run;
  std::string references;
};

ReferencesRun referencesWith(const std::vector<std::string>& settings, const std::string& file,
                             const qvtest::ScratchDir& dir) {
  const std::string output = dir.file("refs.json");
  std::remove(output.c_str());
  ReferencesRun made;
  std::vector<std::string> argv{"env"};
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.insert(argv.end(), {qvtest::tool("qvshow"), "-r", output, "-u", "file.h5", file});
  made.run = qvtest::run(argv);
  made.references = qvtest::readFile(output);
  return made;
}

void expectSameReferences(const ReferencesRun& one, const ReferencesRun& many) {
  EXPECT_EQ(many.run.status, one.run.status);
  EXPECT_EQ(many.run.signaled, one.run.signaled);
  EXPECT_TRUE(many.references == one.references);
  EXPECT_EQ(many.run.out, one.run.out);
  EXPECT_EQ(many.run.err, one.run.err);
}

// The references made on several processes, every file split however
// small, against one process's: the same bytes, notes and status.
void expectSameReferencesOf(const std::vector<std::string>& files) {
  qvtest::ScratchDir dir("merged-refs");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const ReferencesRun one = referencesWith({"QV_SCAN_PROCESSES=1"}, file, dir);
    ASSERT_FALSE(one.run.signaled);
    for (const char* processes : {"2", "3", "9"}) {
      SCOPED_TRACE(processes);
      expectSameReferences(
          one, referencesWith({std::string("QV_SCAN_PROCESSES=") + processes,
                               "QV_SCAN_SPLIT_OBJECTS=0"},
                              file, dir));
    }
  }
}

TEST(MergedReferences, FixturesDamagedFilesAndCorpus) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  std::vector<std::string> files;
  for (const std::string& name : qvtest::fixtureNames()) files.push_back(qvtest::fixturePath(name));
  const std::string spoilt = madeIn("refs-spoilt", "qvshow/make_spoilt_headers.py");
  ASSERT_FALSE(spoilt.empty());
  for (const std::string& file : filesIn(spoilt, ".h5")) files.push_back(file);
  const std::string details = madeIn("refs-details", "qvshow/make_detail_fixtures.py");
  ASSERT_FALSE(details.empty());
  for (const std::string& file : filesIn(details, ".h5")) files.push_back(file);
  for (const std::string& file : filesIn("/usr/lib/python3/dist-packages/tables/tests", ".h5")) {
    files.push_back(file);
  }
  expectSameReferencesOf(files);
}

// A file large enough to be split as it is by default, with dimensions
// named after their extents in every share.
TEST(MergedReferences, ScaleFile) {
  qvtest::ScratchDir dir("merged-refs-scale");
  const std::string file = manyObjects(dir, 40, 100);
  ASSERT_FALSE(file.empty());
  const ReferencesRun one = referencesWith({"QV_SCAN_PROCESSES=1"}, file, dir);
  EXPECT_EQ(one.run.status, 0);
  EXPECT_EQ(one.run.err, "");
  EXPECT_NE(one.references.find("\"g039/d099/.zattrs\": "), std::string::npos);
  EXPECT_NE(one.references.find("phony_dim_0"), std::string::npos);
  for (const char* processes : {"2", "5", "16"}) {
    SCOPED_TRACE(processes);
    expectSameReferences(one, referencesWith({std::string("QV_SCAN_PROCESSES=") + processes},
                                             file, dir));
  }
  // Under a small memory budget the workers' shares are more than the
  // writer may hold for them: it makes them itself, with the same bytes.
  expectSameReferences(one, referencesWith({"QV_SCAN_PROCESSES=5", "QV_MEMORY_BUDGET=64K"},
                                           file, dir));
}

// A worker that dies: the child that writes makes its share itself.
TEST(MergedReferences, AWorkerThatDiesIsNeverShortReferences) {
  if (qvtest::builtWithAddressSanitizer()) GTEST_SKIP() << "built with the sanitizers";
  qvtest::ScratchDir dir("merged-refs-crash");
  const std::string file = manyObjects(dir, 40, 100);
  ASSERT_FALSE(file.empty());
  const std::string shim = std::string("LD_PRELOAD=") + QV_WORKER_CRASH_SHIM;
  const ReferencesRun whole = referencesWith({"QV_SCAN_PROCESSES=1"}, file, dir);
  // The scan opens a group by its name in its parent; the references by
  // its full name, after the worker handed its scan over.
  for (const char* group : {"g001", "g025", "g039", "/g025"}) {
    SCOPED_TRACE(group);
    const std::string crash = std::string("QV_CRASH_GROUP=") + group;
    const ReferencesRun many = referencesWith(
        {shim, crash, "QV_CRASH_WHERE=workers", "QV_SCAN_PROCESSES=4"}, file, dir);
    EXPECT_EQ(many.run.status, 0);
    EXPECT_TRUE(many.references == whole.references);
    EXPECT_EQ(many.run.err, "");
    const ReferencesRun oneDies = referencesWith({shim, crash, "QV_SCAN_PROCESSES=1"}, file, dir);
    EXPECT_NE(oneDies.run.status, 0);
    expectSameReferences(oneDies,
                         referencesWith({shim, crash, "QV_SCAN_PROCESSES=4"}, file, dir));
  }
}

}  // namespace
