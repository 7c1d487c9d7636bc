// qvpack's chunk extents (-k) and shuffle (-s) as an independent reader sees
// the stored dataset, the choices it refuses, and files that come out the
// same, byte for byte, on every run and thread count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pair_support.h"

namespace {

using pairtest::runTool;

// A 6 x 4 "short" field 0..23 as the pair in.info / in.data of dir.
void writeShortField(const qvtest::ScratchDir& dir) {
  // 24 values of 2 bytes make the 48 bytes that DATASIZE 2 and DIMS [6,4] call for. The last
  // dimension runs fastest, so row 1 starts with the value 4.
  std::vector<short> values;
  for (short i = 0; i < 24; ++i) values.push_back(i);
  qvtest::writeFile(dir.file("in.info"),
                    pairtest::infoText("DATASET", "/t2m", "2", "short", "[6,4]"));
  qvtest::writeFile(dir.file("in.data"), pairtest::bytesOf<short>(values));
}

// The field as nested rows. It serves for each layout, because chunking, shuffle and compression
// change how values are stored and not what a reader gets back.
const char* const kValues =
    "[[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11], [12, 13, 14, 15], [16, 17, 18, 19], "
    "[20, 21, 22, 23]]";

// Packs one field under different options and compares the description of each output, which shows
// the layout and proves that the values survived it.
TEST(QvpackLayout, ChunksAndShuffleAsChosen) {
  qvtest::ScratchDir dir("pack-layout");
  writeShortField(dir);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* layout;
  };
  // With "4,3" the 6 x 4 field needs 2 chunks along each dimension, 4 in all, those at the far
  // edges partly outside the field. "-sk3,4" holds a flag and an option with its argument in one
  // word. Of two -k options the last one replaces the first: "1,1" then "2,4" gives chunks of (2,
  // 4).
  const Case cases[] = {
      {"neither: one chunk of the field", {}, "chunked=(6, 4) gzip=6"},
      {"rows", {"-k", "1,4"}, "chunked=(1, 4) gzip=6"},
      {"blocks that do not divide the field", {"-k", "4,3"}, "chunked=(4, 3) gzip=6"},
      {"the whole field", {"-k", "6,4"}, "chunked=(6, 4) gzip=6"},
      {"single values", {"-k", "1,1", "-z", "9"}, "chunked=(1, 1) gzip=9"},
      {"shuffle alone", {"-s"}, "chunked=(6, 4) shuffle gzip=6"},
      {"shuffle and chunks at level 1", {"-s", "-k", "2,2", "-z", "1"},
       "chunked=(2, 2) shuffle gzip=1"},
      {"joined to their letters", {"-sk3,4"}, "chunked=(3, 4) shuffle gzip=6"},
      {"the last chunk extents count", {"-k", "1,1", "-k", "2,4"}, "chunked=(2, 4) gzip=6"},
      {"level 0 alone stays contiguous", {"-z", "0"}, "contiguous"},
  };
  std::vector<std::pair<std::string, std::string>> toDescribe;
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].name);
    // One output per row, kept until the single describe call after the loop.
    std::string output = dir.file("layout" + std::to_string(i) + ".h5");
    // A copy, as the table is const. The options stand in front of -i and -o here.
    std::vector<std::string> args = cases[i].options;
    args.insert(args.end(), {"-i", "in", "-o", output});
    qvtest::RunResult result = runTool("qvpack", args, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    toDescribe.push_back({output, "/t2m"});
  }
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  // The lines are matched to the rows by index, so a different count would make the comparisons
  // below meaningless.
  ASSERT_EQ(lines.size(), toDescribe.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(lines[i], std::string("dataset /t2m <i2 (6, 4) ") + cases[i].layout + " " + kValues);
  }
}

// Covers three kinds of refusal: lists that cannot be read, lists that do not fit the field, and
// options that do not go with the level or the kind of object.
TEST(QvpackLayout, ChoicesThatDoNotFitAreRefused) {
  qvtest::ScratchDir dir("pack-layout-refusals");
  writeShortField(dir);
  qvtest::writeFile(dir.file("attr.info"),
                    pairtest::infoText("ATTRIBUTE", "/units", "2", "short", "[2]"));
  qvtest::writeFile(dir.file("attr.data"), pairtest::bytesOf<short>({1, 2}));
  // The extents multiply to 0 elements, so an empty data file has the right length. A chunk of
  // 1048576 x 1 x 1024 values of 8 bytes would still take 8589934592 bytes, above the limit of
  // 4294967295. The chunk extent 1 is accepted for the dimension of extent 0, so the refusal
  // expected is the one about size.
  qvtest::writeFile(dir.file("big.info"),
                    pairtest::infoText("DATASET", "/big", "8", "double", "[1048576,0,1024]"));
  // No values (an extent of 0), so that the chunk can be large without a
  // large data file.
  qvtest::writeFile(dir.file("big.data"), "");
  // Starts with the quote that closes the user's text: "The chunk extents '0,4" followed by this
  // gives the whole message with '0,4' quoted.
  const std::string notAList = "' must be 1 to 4 whole numbers of at least 1, separated by commas\n";
  struct Case {
    const char* name;
    // Holds the input as well as the options, because the attribute and the large field use pairs
    // of their own. The loop adds just the output name.
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"too few extents", {"-k", "6", "-i", "in"},
       "The chunk extents give 1 dimensions; the field '/t2m' has 2\n"},
      {"too many extents", {"-k", "1,1,1", "-i", "in"},
       "The chunk extents give 3 dimensions; the field '/t2m' has 2\n"},
      {"more than the field", {"-k", "6,5", "-i", "in"},
       "The chunk extent 5 of dimension 2 is more than the field's extent 4\n"},
      {"an extent of 0", {"-k", "0,4", "-i", "in"}, "The chunk extents '0,4" + notAList},
      {"a negative extent", {"-k", "-1,4", "-i", "in"}, "The chunk extents '-1,4" + notAList},
      {"an empty extent", {"-k", "1,,4", "-i", "in"}, "The chunk extents '1,,4" + notAList},
      {"a trailing comma", {"-k", "1,4,", "-i", "in"}, "The chunk extents '1,4," + notAList},
      {"no number", {"-k", "rows", "-i", "in"}, "The chunk extents 'rows" + notAList},
      {"an empty list", {"-k", "", "-i", "in"}, "The chunk extents '" + notAList},
      {"more than four", {"-k", "1,1,1,1,1", "-i", "in"},
       "The chunk extents '1,1,1,1,1" + notAList},
      {"beyond 64 bits", {"-k", "99999999999999999999,1", "-i", "in"},
       "The chunk extents '99999999999999999999,1" + notAList},
      {"chunks at level 0", {"-z", "0", "-k", "1,4", "-i", "in"},
       "Chunk extents and shuffle need a compression level of 1 to 9\n"},
      {"shuffle at level 0", {"-s", "-z", "0", "-i", "in"},
       "Chunk extents and shuffle need a compression level of 1 to 9\n"},
      {"an attribute", {"-s", "-i", "attr"},
       "Chunk extents and shuffle are for datasets; '/units' is an attribute\n"},
      {"a chunk above HDF5's 4 GiB", {"-k", "1048576,1,1024", "-i", "big"},
       "A chunk of 8589934592 bytes is more than the 4294967295 bytes HDF5 stores in one chunk\n"},
  };
  // The rows share the name packed.h5 and nothing deletes it between them: none may create it, and
  // a row that did would make the following ones fail as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "packed.h5"});
    qvtest::RunResult result = runTool("qvpack", args, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    // A refused choice must not leave an output file, not even an empty one.
    EXPECT_FALSE(qvtest::fileExists(dir.file("packed.h5")));
  }
}

// The same pair gives the same bytes however many threads deflate it and
// whenever it is packed: no object records when it was made.
TEST(QvpackLayout, TheSameBytesOnEveryRunAndThreadCount) {
  qvtest::ScratchDir dir("pack-reproducible");
  writeShortField(dir);
  // One layout for each way of storing: a single compressed chunk, several shuffled chunks, and
  // contiguous without compression.
  const std::vector<std::string> layouts[] = {{}, {"-k", "2,4", "-s"}, {"-z", "0"}};
  for (const std::vector<std::string>& layout : layouts) {
    // Holds the bytes of the first run of this layout; while it is empty, no run has been made. It
    // is declared inside the loop because different layouts give different files.
    std::string first;
    // The second run changes the thread count against the first, and the third repeats the count
    // of the second, so both a dependence on the number of threads and one on their timing can
    // show.
    for (const char* threads : {"1", "15", "15"}) {
      SCOPED_TRACE(std::string("OMP_NUM_THREADS=") + threads);
      // Started through env, which sets the thread count for this one process and leaves the
      // environment of the test program alone.
      std::vector<std::string> argv{"env", std::string("OMP_NUM_THREADS=") + threads,
                                    qvtest::tool("qvpack"), "-i", "in", "-o", "packed.h5"};
      argv.insert(argv.end(), layout.begin(), layout.end());
      qvtest::RunResult packed = qvtest::run(argv, dir.path());
      // Ends the test on a failed run, since the bytes read next could then be those of an earlier
      // one.
      ASSERT_EQ(packed.status, 0) << packed.err;
      std::string bytes = qvtest::readFile(dir.file("packed.h5"));
      // The pause follows the first run only; the two later ones are then at least a second
      // younger than the bytes they are compared with.
      if (first.empty()) {
        first = bytes;
        // Times recorded to the second would show a run a second later.
        sleep(1);
      }
      // On the first pass this compares the bytes with themselves; the comparison tells something
      // from the second pass on.
      EXPECT_EQ(bytes, first);
    }
  }
}

}  // namespace
