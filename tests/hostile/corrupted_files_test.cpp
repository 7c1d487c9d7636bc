// Every reading fixture, cut short and with single bytes inverted, read by
// qvshow, qvunpack and the read path itself: each run ends with status 0 or
// 1 and the program's own message, never by a signal, a hang or a sanitizer
// report, and leaves no HDF5 handle open. Sanitizer reports of faults inside
// HDF5 itself are tolerated only where known-hdf5-faults/ records them
// (leaks inside HDF5 on malformed files are tolerated wherever they occur);
// a signal or a hang is never tolerated, as the programs read in a child
// process and report how it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "hostile_support.h"
#include "support/process.h"
#include "support/scratch.h"

namespace qvtest {
namespace {

const char* const kInput = "input.h5";

// What a clean run must show, given its status and its messages.
using CleanCheck = std::function<void(const HostileRun& run, const std::string& cwd)>;

// Whether the sanitizer's report is about leaks only.
bool leaksOnly(const std::string& report) {
  return report.find("LeakSanitizer") != std::string::npos &&
         report.find("ERROR: AddressSanitizer") == std::string::npos &&
         report.find("runtime error") == std::string::npos;
}

std::string firstLines(const std::string& text, int count) {
  std::istringstream lines(text);
  std::string kept;
  std::string line;
  for (int i = 0; i < count && std::getline(lines, line); ++i) kept += line + "\n";
  return kept;
}

// Runs argv on the variant in cwd and judges the run.
void checkRun(const Variant& variant, const std::vector<std::string>& argv,
              const std::string& cwd, const CleanCheck& clean) {
  SCOPED_TRACE(variant.name + ": " + argv[0]);
  HostileRun run = runHostile(argv, cwd);
  if (run.hung || run.result.signaled) {
    ADD_FAILURE() << (run.hung ? "hung" : "ended by a signal") << ", status " << run.result.status
                  << "\n" << run.result.err;
    return;
  }
  if (!run.sanitizer.empty()) {
    if (leaksOnly(run.sanitizer) && classifyFinding(argv, cwd) == "hdf5") {
      // HDF5 lost memory on the malformed file; the exit status says only
      // that a leak was found, so the messages are judged as a failure's.
      if (!run.messages.empty()) clean(run, cwd);
      return;
    }
    if (knownHdf5Faults().count(variant.name) != 0) {
      std::printf("known fault inside HDF5: %s (%s)\n", variant.name.c_str(), argv[0].c_str());
      return;
    }
    std::string verdict = underAddressSanitizer() ? classifyFinding(argv, cwd) : "unknown";
    ADD_FAILURE() << "sanitizer report, status " << run.result.status << ", fault of: " << verdict
                  << "\n"
                  << firstLines(run.sanitizer, 30);
    return;
  }
  ASSERT_TRUE(run.result.status == 0 || run.result.status == 1)
      << "status " << run.result.status << "\n" << run.result.err;
  clean(run, cwd);
}

// Runs check on every corrupted variant of every fixture, each in a scratch
// directory of its own as the file "input.h5".
void forEveryVariant(
    const std::function<void(const std::string& fixture, const Variant&, const std::string& cwd)>& check) {
  ASSERT_FALSE(fixtureDir().empty());
  std::vector<std::string> fixtures = fixtureNames();
  ASSERT_FALSE(fixtures.empty());
  for (const std::string& fixture : fixtures) {
    for (const Variant& variant : corruptedVariants(fixture, readFile(fixturePath(fixture)))) {
      ScratchDir dir("hostile");
      writeFile(dir.file(kInput), variant.bytes);
      check(fixture, variant, dir.path());
    }
  }
}

// The first attribute or dataset of the fixture whose fill succeeds, or a
// name that the fixture does not hold.
std::string exportableField(const std::string& fixture) {
  std::istringstream lines(readFile(fixturePath(fixture, ".values")));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string tag, name, format;
    fields >> tag >> name >> format;
    if (tag == "value" && format != "fail") return name;
  }
  return "/absent";
}

bool wellFormedListing(const std::string& listing) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    bool kindFound = false;
    for (const char* kind : {" is an attribute", " is a group", " is a dataset", " is a type"}) {
      std::string ending(kind);
      if (line.size() >= 40 + ending.size() &&
          line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
        kindFound = true;
      }
    }
    if (!kindFound || line[0] != '/') return false;
  }
  return true;
}

// Whether every line of messages names an object the listing left out.
bool leftOutLinesOnly(const std::string& messages) {
  std::istringstream lines(messages);
  std::string line;
  const std::string start = "qvshow: '";
  const std::string end = " not listed";
  while (std::getline(lines, line)) {
    if (line.compare(0, start.size(), start) != 0 || line.size() < end.size() ||
        line.compare(line.size() - end.size(), end.size(), end) != 0) {
      return false;
    }
  }
  return !messages.empty() && messages.back() == '\n';
}

// The messages with the reason line after their first line taken out: the
// input's name, ": " and why it cannot be opened, in HDF5's words for each
// kind of damage. A second line of any other form stays.
std::string withoutOpenReason(const std::string& messages) {
  std::size_t firstEnd = messages.find('\n');
  if (firstEnd == std::string::npos) return messages;
  const std::string start = std::string(kInput) + ": ";
  if (messages.compare(firstEnd + 1, start.size(), start) != 0) return messages;
  std::size_t reasonEnd = messages.find('\n', firstEnd + 1);
  if (reasonEnd == std::string::npos || reasonEnd == firstEnd + 1 + start.size()) return messages;
  return messages.substr(0, firstEnd + 1) + messages.substr(reasonEnd + 1);
}

TEST(CorruptedFiles, QvshowListsOrSaysItCannotRead) {
  forEveryVariant([](const std::string&, const Variant& variant, const std::string& cwd) {
    checkRun(variant, {tool("qvshow"), kInput}, cwd, [](const HostileRun& run, const std::string&) {
      if (run.result.status == 0 && run.messages.empty()) {
        EXPECT_TRUE(wellFormedListing(run.result.out)) << run.result.out;
      } else if (run.result.status == 1 && leftOutLinesOnly(run.messages)) {
        // A listing that leaves objects out says which, and fails.
        EXPECT_TRUE(wellFormedListing(run.result.out)) << run.result.out;
      } else {
        EXPECT_EQ(withoutOpenReason(run.messages),
                  std::string("Failed to read HDF5 file '") + kInput + "'\n");
        EXPECT_EQ(run.result.out, "");
      }
    });
  });
}

// Where h5py can go through a corrupted file whole, a listing that ends
// with status 0 holds every object and attribute h5py reaches: an object
// qvshow could not read is named as left out, and the run fails.
TEST(CorruptedFiles, QvshowNeverEndsCleanWithAnObjectMissing) {
  ASSERT_FALSE(fixtureDir().empty());
  ScratchDir dir("hostile-enumerated");
  std::vector<std::string> variants;
  for (const std::string& fixture : fixtureNames()) {
    for (const Variant& variant : corruptedVariants(fixture, readFile(fixturePath(fixture)))) {
      writeFile(dir.file(variant.name + ".h5"), variant.bytes);
      variants.push_back(variant.name);
    }
  }
  ASSERT_EQ(runPython("hostile/enumerate_h5py.py", {dir.path()}).status, 0);
  int compared = 0;
  for (const std::string& name : variants) {
    if (fileExists(dir.file(name + ".fail"))) continue;
    SCOPED_TRACE(name);
    RunResult r = run({tool("qvshow"), name + ".h5"}, dir.path());
    if (r.status != 0 || !r.err.empty()) continue;
    ++compared;
    const std::string listing = "\n" + r.out;
    std::istringstream reached(readFile(dir.file(name + ".names")));
    for (std::string object; std::getline(reached, object);) {
      EXPECT_NE(listing.find("\n" + object + " "), std::string::npos) << object;
    }
  }
  EXPECT_GT(compared, 0);
}

// Whether every line of a JSON listing is one object that starts with a
// node's name.
bool wellFormedJsonLines(const std::string& listing) {
  std::istringstream lines(listing);
  const std::string start = "{\"name\": \"/";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, start.size(), start) != 0 || line.back() != '}') return false;
  }
  return listing.empty() || listing.back() == '\n';
}

// -l reads what -j reads and only writes it otherwise: the JSON form stands
// for both, to keep the run short.
TEST(CorruptedFiles, QvshowJsonListsOrSaysItCannotRead) {
  forEveryVariant([](const std::string&, const Variant& variant, const std::string& cwd) {
    checkRun(variant, {tool("qvshow"), "-j", kInput}, cwd,
             [](const HostileRun& run, const std::string&) {
               bool whole = run.result.status == 0 && run.messages.empty();
               if (whole || (run.result.status == 1 && leftOutLinesOnly(run.messages))) {
                 EXPECT_TRUE(wellFormedJsonLines(run.result.out)) << run.result.out;
               } else {
                 EXPECT_EQ(withoutOpenReason(run.messages),
                           std::string("Failed to read HDF5 file '") + kInput + "'\n");
                 EXPECT_EQ(run.result.out, "");
               }
             });
  });
}

TEST(CorruptedFiles, QvunpackExportsOrSaysWhichStepFailed) {
  forEveryVariant([](const std::string& fixture, const Variant& variant, const std::string& cwd) {
    const std::string field = exportableField(fixture);
    const std::vector<std::string> failures{
        "Failed to open HDF file.\n",
        "Failed to select field '" + field + "' from file '" + kInput + "'\n",
        "Failed to fetch data\n",
        "Failed to get node '" + field + "' from inputfile\n",
        "Specified field was not a dataset or attribute.\n",
        "The field " + field + " has too many elements\n",
    };
    checkRun(variant, {tool("qvunpack"), "-i", kInput, "-o", "out", "-f", field}, cwd,
             [&](const HostileRun& run, const std::string& dir) {
               if (run.result.status == 0 && run.messages.empty()) {
                 EXPECT_TRUE(fileExists(dir + "/out.info"));
                 EXPECT_TRUE(fileExists(dir + "/out.data"));
               } else {
                 // A name an attribute shares with a group or dataset is
                 // refused in one line that names both.
                 const std::string message = withoutOpenReason(run.messages);
                 const std::string shared = "'" + field + "' in '" + kInput +
                                            "' is both an attribute of ";
                 const bool sharedName = message.compare(0, shared.size(), shared) == 0 &&
                                         message.find('\n') == message.size() - 1;
                 EXPECT_TRUE(sharedName ||
                             std::find(failures.begin(), failures.end(), message) !=
                                 failures.end())
                     << run.messages;
                 EXPECT_FALSE(fileExists(dir + "/out.info"));
               }
             });
  });
}

TEST(CorruptedFiles, ReadPathLeavesNoHandleOpen) {
  forEveryVariant([](const std::string&, const Variant& variant, const std::string& cwd) {
    checkRun(variant, {QV_HOSTILE_PROBE, kInput}, cwd,
             [](const HostileRun& run, const std::string&) {
               EXPECT_EQ(run.result.out, "");
               EXPECT_EQ(run.messages, "");
             });
  });
}

}  // namespace
}  // namespace qvtest
