// The scan on several processes: the merged list, its left-out records and
// the facts visited are those of one process, for every process count, and
// a worker's records cut short (the worker died) or spoilt are never a
// short list: the merging process scans that share itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "read/read.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

// What a list holds, nodes and left-out records, and the facts a listing
// scan visited, in one text to compare.
std::string described(const QV_NodeList* list, const std::string& visits) {
  // A failed scan has a text of its own, so it equals only another failed scan; the visits are
  // then left out.
  if (list == nullptr) return "(no list)";
  std::string text;
  for (int i = 0; i < list->nodeCount; ++i) {
    text += std::to_string(list->nodes[i]->kind) + " " + list->nodes[i]->name + "\n";
  }
  const QV_LeftOut* objects = nullptr;
  // Left-out records are compared in the order the list gives them, as the nodes are.
  const int count = leftOutObjects(list, &objects);
  for (int i = 0; i < count; ++i) {
    text += "left out " + std::string(objects[i].name) + " " + std::to_string(objects[i].kind) +
            " " + std::to_string(objects[i].reason) + " " + std::to_string(objects[i].listedKind) +
            "\n";
  }
  return text + visits;
}

// Appends one line per visited node to the string behind data, so the comparison covers the order
// of the visits as well as the facts.
void keepFacts(const QV_Node* node, const QV_NodeFacts* facts, void* data) {
  std::string& text = *static_cast<std::string*>(data);
  text += std::string(node->name) + " " + std::to_string(facts->described) + " " + facts->format +
          " " + std::to_string(facts->typeClass) + " " + std::to_string(facts->rank);
  for (int i = 0; i < facts->rank; ++i) text += " " + std::to_string(facts->dims[i]);
  text += " " + std::to_string(facts->elementSize) + " " + std::to_string(facts->bytes) + " " +
          std::to_string(facts->layout) + " " + std::to_string(facts->chunkRank);
  for (int i = 0; i < facts->chunkRank; ++i) text += " " + std::to_string(facts->chunks[i]);
  for (int i = 0; i < facts->filterCount; ++i) {
    text += " " + std::to_string(facts->filters[i].id) + ":" +
            (facts->filters[i].name != nullptr ? facts->filters[i].name : "-") + ":" +
            std::to_string(facts->filters[i].readable);
  }
  // The value is taken by its length, so it need not end at a zero byte.
  text += " " + std::to_string(facts->storedBytes) + " " + std::to_string(facts->valueKind) + " " +
          std::string(facts->value, facts->valueLength) + " " +
          std::to_string(facts->valueWhole);
  // A string cannot be built from a null pointer, and "(none)" also keeps a missing text apart
  // from an empty one.
  auto orNone = [](const char* maybe) { return maybe != nullptr ? std::string(maybe) : "(none)"; };
  text += " " + orNone(facts->typeJson) + " " + orNone(facts->typeText) + " " +
          std::to_string(facts->storedElementSize) + " " + orNone(facts->attributeName);
  for (int i = 0; i < facts->rank; ++i) text += " " + std::to_string(facts->maxDims[i]);
  text += " " + std::to_string(facts->fill) + " " + facts->fillValue;
  for (int i = 0; i < facts->filterCount; ++i) {
    text += " " + std::to_string(facts->filterValueCounts[i]) + ":";
    // The count may be larger than the number of values kept: the full count goes into the text,
    // but at most QV_MAX_FILTER_VALUES entries are read.
    for (int j = 0; j < facts->filterValueCounts[i] && j < QV_MAX_FILTER_VALUES; ++j) {
      text += std::to_string(facts->filterValues[i][j]) + ",";
    }
  }
  text += " " + orNone(facts->aliasOf) + " " + orNone(facts->scaleNames) + "\n";
}

// Writes to the same string as keepFacts, so the order of links among nodes is compared too.
void keepLink(const char* name, const QV_LinkFact* link, void* data) {
  std::string& text = *static_cast<std::string*>(data);
  text += std::string("link ") + name + " " + std::to_string(link->kind) + " " + link->target +
          " " + (link->file != nullptr ? link->file : "(none)") + "\n";
}

// The reference the other tests compare with. Without facts no callback runs, and the text holds
// just the nodes and left-out records.
std::string oneProcess(const std::string& file, bool withFacts) {
  std::string visits;
  QV_NodeList* list = withFacts ? scanFileWithLinks(file.c_str(), keepFacts, keepLink, &visits)
                                : scanFile(file.c_str());
  std::string text = described(list, visits);
  destroyNodeList(list);
  return text;
}

// The statics make the files once, at the first call, and keep them for the whole test program;
// dir comes first because made is built in it. SetUp checks that the path is not empty.
const std::string& shareEdgesDir() {
  static qvtest::ScratchDir dir("share-edges");
  static const std::string made = qvtest::makeFixturesIn(dir, "qvshow/make_share_edges.py");
  return made;
}

const std::string& detailsDir() {
  static qvtest::ScratchDir dir("share-details");
  static const std::string made = qvtest::makeFixturesIn(dir, "qvshow/make_detail_fixtures.py");
  return made;
}

const std::string& spoiltDir() {
  static qvtest::ScratchDir dir("spoilt-shares");
  static const std::string made = qvtest::makeFixturesIn(dir, "qvshow/make_spoilt_headers.py");
  return made;
}

// gtest builds a new object for each test, so openAtStart_ is taken before SetUp runs and TearDown
// compares with the state before that test.
class ScanShares : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    // Every file is split, however few objects it holds.
    setenv("QV_SCAN_SPLIT_OBJECTS", "0", 1);
    // These calls also make the files that files() names; a fatal failure here keeps the test body
    // from running.
    ASSERT_FALSE(qvtest::fixtureDir().empty());
    ASSERT_FALSE(spoiltDir().empty());
    ASSERT_FALSE(shareEdgesDir().empty());
    ASSERT_FALSE(detailsDir().empty());
  }
  void TearDown() override {
    unsetenv("QV_SCAN_SPLIT_OBJECTS");
    EXPECT_TRUE(openAtStart_.same());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> all;
    for (const std::string& name : qvtest::fixtureNames()) all.push_back(qvtest::fixturePath(name));
    for (const char* name : {"dataset_header", "group_header", "nested_dataset_header",
                             "subgroup_heap", "subgroup_btree"}) {
      all.push_back(spoiltDir() + "/" + name + ".h5");
    }
    all.push_back(shareEdgesDir() + "/aliases.h5");
    for (const char* name : {"types", "peer_facts", "filters", "hostile"}) {
      all.push_back(detailsDir() + "/" + name + ".h5");
    }
    return all;
  }
  qvtest::OpenObjects openAtStart_;
};

TEST_F(ScanShares, InProcessesListsAsOneProcessDoes) {
  for (const std::string& file : files()) {
    for (bool withFacts : {false, true}) {
      SCOPED_TRACE(file + (withFacts ? " with facts" : ""));
      const std::string expected = oneProcess(file, withFacts);
      // The expected text is made once per file and form; each process count must give exactly
      // that text, order included.
      for (int processes : {1, 2, 3, 8}) {
        SCOPED_TRACE(processes);
        std::string visits;
        QV_NodeList* list = scanFileInProcesses(file.c_str(), processes,
                                                withFacts ? keepFacts : nullptr,
                                                withFacts ? keepLink : nullptr, &visits);
        EXPECT_EQ(described(list, visits), expected);
        destroyNodeList(list);
      }
    }
  }
}

// The whole records of share 1 of 2 of the file.
std::string shareRecords(const std::string& file, bool withFacts) {
  qvtest::ScratchDir dir("share-records");
  const std::string path = dir.file("records");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return "";
  // The share is written straight to the descriptor, and the file is closed before it is read
  // back. A result other than 1 gives "", which the caller refuses for the whole records.
  const int written = scanFileShare(file.c_str(), 1, 2, withFacts ? 1 : 0, fileno(out));
  std::fclose(out);
  return written == 1 ? qvtest::readFile(path) : "";
}

// The merged list when share 1's worker gave bytes and died.
std::string mergedFrom(const std::string& file, const std::string& bytes, bool withFacts) {
  // One process writes the whole stream before anything reads it, so bytes must fit the pipe's
  // buffer or write would block for good; the test checks the size of the records for this.
  int ends[2];
  if (pipe(ends) != 0) return "(no pipe)";
  const bool whole = write(ends[1], bytes.data(), bytes.size()) ==
                     static_cast<ssize_t>(bytes.size());
  // With the write end closed, the reader meets the end of the stream right after bytes, as when a
  // worker dies there.
  close(ends[1]);
  if (!whole) {
    close(ends[0]);
    return "(not written)";
  }
  std::string visits;
  // Two shares but one descriptor: it carries share 1, while share 0 is scanned in this process.
  QV_NodeList* list =
      scanFileWithShares(file.c_str(), &ends[0], 2, withFacts ? keepFacts : nullptr,
                         withFacts ? keepLink : nullptr, &visits);
  std::string text = described(list, visits);
  destroyNodeList(list);
  return text;
}

TEST_F(ScanShares, RecordsCutShortOrSpoiltAreScannedAgain) {
  for (const std::string& file : files()) {
    for (bool withFacts : {false, true}) {
      SCOPED_TRACE(file + (withFacts ? " with facts" : ""));
      const std::string expected = oneProcess(file, withFacts);
      const std::string records = shareRecords(file, withFacts);
      // Where one process gets no list there is nothing to merge, so the file is skipped.
      if (expected == "(no list)") continue;
      ASSERT_FALSE(records.empty());
      // Whole records fit a pipe's buffer for these small files.
      ASSERT_LT(records.size(), 60000U);
      // Whole records first: the undamaged stream must merge to the same text before damaged ones
      // are tried.
      EXPECT_EQ(mergedFrom(file, records, withFacts), expected);
      std::string spoilt = records;
      spoilt[0] = 'X';
      // In turn: nothing at all, a wrong first byte, one byte too many, only the first byte, the
      // first half, and all but the last byte. The last shows that a loss of a single byte is
      // noticed.
      std::vector<std::string> streams{"", spoilt, records + "Z", records.substr(0, 1),
                                       records.substr(0, records.size() / 2),
                                       records.substr(0, records.size() - 1)};
      // Records of the other form, or of another split, are not this share's.
      streams.push_back(shareRecords(file, !withFacts));
      for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mergedFrom(file, streams[i], withFacts), expected);
      }
    }
  }
}

// Unlike the streams above, this has a real process holding the pipe, killed while it waits.
TEST_F(ScanShares, AWorkerKilledBeforeItWritesLeavesNoShortList) {
  const std::string file = qvtest::fixturePath(qvtest::fixtureNames().front());
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t worker = fork();
  ASSERT_GE(worker, 0);
  if (worker == 0) {
    close(ends[0]);
    pause();
    // Should pause return, the child ends here and does not go on into the rest of the test
    // program.
    _exit(0);
  }
  // The parent's copy of the write end must be closed too, or the merge would wait for an end of
  // stream that never comes.
  close(ends[1]);
  // The worker's death closes the last write end, so the merge reads an empty stream and must
  // still give the full list.
  kill(worker, SIGKILL);
  std::string visits;
  QV_NodeList* list = scanFileWithShares(file.c_str(), &ends[0], 2, nullptr, nullptr, &visits);
  EXPECT_EQ(described(list, visits), oneProcess(file, false));
  destroyNodeList(list);
  // Collects the killed child, so that no zombie stays behind for the tests that follow.
  waitpid(worker, nullptr, 0);
}

}  // namespace
