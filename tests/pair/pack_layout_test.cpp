// qvpack's chunk extents (-k) and shuffle (-s) as an independent reader sees
// the stored dataset, the choices it refuses, and files that come out the
// same, byte for byte, on every run and thread count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pair_support.h"
#include "support/measured_bytes.h"

namespace {

using pairtest::runTool;

// A 6 x 4 "short" field 0..23 as the pair in.info / in.data of dir.
void writeShortField(const qvtest::ScratchDir& dir) {
  // The 24 shorts take 48 bytes, the 6 x 4 x 2 that the info file declares. Each value equals its
  // position in row order, so a value stored in the wrong place shows in the description.
  std::vector<short> values;
  for (short i = 0; i < 24; ++i) values.push_back(i);
  qvtest::writeFile(dir.file("in.info"),
                    pairtest::infoText("DATASET", "/t2m", "2", "short", "[6,4]"));
  qvtest::writeFile(dir.file("in.data"), pairtest::bytesOf<short>(values));
}

// The values of writeShortField as the description prints them, row by row. The two have to change
// together.
const char* const kValues =
    "[[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11], [12, 13, 14, 15], [16, 17, 18, 19], "
    "[20, 21, 22, 23]]";

TEST(QvpackLayout, ChunksAndShuffleAsChosen) {
  qvtest::ScratchDir dir("pack-layout");
  writeShortField(dir);
  // The layout is only the middle part of the described line; type, shape and values are the same
  // for all the rows and are added when the lines are compared.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* layout;
  };
  // "4,3" does not divide 6 x 4, so chunks reach over both edges and the values must still come
  // back whole. "-sk3,4" shows that -s takes no argument and that the list may be joined to -k. Of
  // several -k the last counts, whether it is a list or auto.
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
      {"auto: the plane whole", {"-k", "auto"}, "chunked=(6, 4) gzip=6"},
      {"auto and shuffle", {"-k", "auto", "-s", "-z", "2"}, "chunked=(6, 4) shuffle gzip=2"},
      {"extents after auto count", {"-k", "auto", "-k", "3,1"}, "chunked=(3, 1) gzip=6"},
      {"auto after extents counts", {"-k", "3,1", "-k", "auto"}, "chunked=(6, 4) gzip=6"},
  };
  std::vector<std::pair<std::string, std::string>> toDescribe;
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string output = dir.file("layout" + std::to_string(i) + ".h5");
    std::vector<std::string> args = cases[i].options;
    // The options come before -i and -o, and the output name is unique to the row, since the files
    // are described only after the last run.
    args.insert(args.end(), {"-i", "in", "-o", output});
    qvtest::RunResult result = runTool("qvpack", args, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    toDescribe.push_back({output, "/t2m"});
  }
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  ASSERT_EQ(lines.size(), toDescribe.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The case names are traced a second time because the description happens after the runs;
    // without that a mismatch would not say which options led to it.
    EXPECT_EQ(lines[i], std::string("dataset /t2m <i2 (6, 4) ") + cases[i].layout + " " + kValues);
  }
}

TEST(QvpackLayout, ChoicesThatDoNotFitAreRefused) {
  qvtest::ScratchDir dir("pack-layout-refusals");
  writeShortField(dir);
  qvtest::writeFile(dir.file("attr.info"),
                    pairtest::infoText("ATTRIBUTE", "/units", "2", "short", "[2]"));
  qvtest::writeFile(dir.file("attr.data"), pairtest::bytesOf<short>({1, 2}));
  // A chunk of 1048576 x 1 x 1024 doubles is 8589934592 bytes, twice 4 GiB. The middle extent of 0
  // makes the field itself 0 bytes long, so the empty data file matches it and the chunk size is
  // the only thing left to refuse.
  qvtest::writeFile(dir.file("big.info"),
                    pairtest::infoText("DATASET", "/big", "8", "double", "[1048576,0,1024]"));
  // No values (an extent of 0), so that the chunk can be large without a
  // large data file.
  qvtest::writeFile(dir.file("big.data"), "");
  // Starts with the closing quote of the list that the message repeats, so a row adds its own text
  // in front: "The chunk extents '0,4" and this give the full line.
  const std::string notAList = "' must be 1 to 4 whole numbers of at least 1, separated by commas\n";
  // The rows differ in what has to be known to refuse them: the list alone, the level given with
  // it, or the rank, extents, kind and element size from the info file. "-1,4" is taken as the
  // argument of -k although it starts with a dash.
  struct Case {
    const char* name;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "packed.h5"});
    qvtest::RunResult result = runTool("qvpack", args, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    // No run in this test may succeed, so packed.h5 needs no removal between the cases: once it
    // appeared, this check would fail for that case and the following ones.
    EXPECT_FALSE(qvtest::fileExists(dir.file("packed.h5")));
  }
}

// -k auto: the last two dimensions whole while a plane fits in 4 MiB, else
// split evenly, 1 along the others. Fields with an extent of 0 have large
// planes without a large data file.
TEST(QvpackLayout, AutoChunksForStepsAndRows) {
  qvtest::ScratchDir dir("pack-auto");
  // The sizes sit around the limit of 4194304 bytes. 721 x 1440 x 4 is 4152960 and stays whole.
  // 2100 x 1000 x 4 is 8400000: halves of 1050 rows would be 4200000, still too much, so it takes
  // three of 700 rows. 1024 x 1024 x 8 splits into two of exactly 4194304, which still fits. A
  // single row of 8000000 bytes is itself halved to 1000000 values.
  struct Case {
    const char* name;
    const char* format;
    const char* size;
    const char* dims;
    const char* chunks;
  } cases[] = {
      {"a plane just below 4 MiB", "float", "4", "[3,0,721,1440]", "(1, 1, 721, 1440)"},
      {"a plane of 8.4 MB in three", "float", "4", "[2,0,2100,1000]", "(1, 1, 700, 1000)"},
      {"a plane of exactly 8 MiB in two", "double", "8", "[2,0,1024,1024]", "(1, 1, 512, 1024)"},
      {"a row of 8 MB split itself", "float", "4", "[3,0,2000000]", "(1, 1, 1000000)"},
      {"a line of 24 values", "short", "2", "[24]", "(24,)"},
  };
  std::vector<std::pair<std::string, std::string>> toDescribe;
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string prefix = "f" + std::to_string(i);
    qvtest::writeFile(dir.file(prefix + ".info"),
                      pairtest::infoText("DATASET", "/x", c.size, c.format, c.dims));
    // Only "[24]" has no extent of 0, so it alone needs data: 24 shorts, 48 bytes. The other
    // fields have no elements, and their data files must be empty to match.
    qvtest::writeFile(dir.file(prefix + ".data"),
                      std::string(std::strcmp(c.dims, "[24]") == 0 ? 48 : 0, '\1'));
    qvtest::RunResult result =
        runTool("qvpack", {"-k", "auto", "-i", prefix, "-o", prefix + ".h5"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    toDescribe.push_back({dir.file(prefix + ".h5"), "/x"});
  }
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  ASSERT_EQ(lines.size(), toDescribe.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Only the layout is looked for, not the whole line, as the values do not matter here. The
    // blanks at both ends of the text keep a longer extent list or level from matching by
    // accident.
    EXPECT_NE(lines[i].find(std::string(" chunked=") + cases[i].chunks + " gzip=6 "),
              std::string::npos)
        << lines[i];
  }
}

// A FIFO in place of each data file: a refusal leaves every byte in it, so
// none was read (a data file that is read, or measured, gives a message of
// its own).
TEST(QvpackLayout, RefusalsReadNothingOfTheDataFile) {
  qvtest::ScratchDir dir("pack-refusals-fifo");
  qvtest::writeFile(dir.file("in.info"),
                    pairtest::infoText("DATASET", "/t2m", "2", "short", "[6,4]"));
  qvtest::writeFile(dir.file("attr.info"),
                    pairtest::infoText("ATTRIBUTE", "/units", "2", "short", "[2]"));
  qvtest::writeFile(dir.file("big.info"),
                    pairtest::infoText("DATASET", "/big", "8", "double", "[2,40000,40000]"));
  // 48 bytes are just what the 6 x 4 field of shorts needs, and few enough to fit in a FIFO at
  // once, so the write below does not stop halfway.
  const std::string held(48, 'v');
  // The descriptors stay open until all cases have run. A FIFO drops its unread bytes when the
  // last descriptor on it closes, so closing one early would lose the evidence.
  int fifos[3];
  const char* const prefixes[] = {"in", "attr", "big"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = dir.file(std::string(prefixes[i]) + ".data");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Read and write: the FIFO opens at once and keeps what is not read.
    fifos[i] = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifos[i], 0);
    ASSERT_EQ(write(fifos[i], held.data(), held.size()), static_cast<ssize_t>(held.size()));
  }
  // Each row must be refused from the options and the info file alone. The chunk of the last one
  // is 1 x 40000 x 40000 x 8 = 12800000000 bytes, although the FIFO behind it holds only 48.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"too few extents", {"-k", "6", "-i", "in"},
       "The chunk extents give 1 dimensions; the field '/t2m' has 2\n"},
      {"more than the field", {"-k", "6,5", "-i", "in"},
       "The chunk extent 5 of dimension 2 is more than the field's extent 4\n"},
      {"not whole numbers", {"-k", "1.5,4", "-i", "in"},
       "The chunk extents '1.5,4' must be 1 to 4 whole numbers of at least 1, separated by "
       "commas\n"},
      {"auto at level 0", {"-z", "0", "-k", "auto", "-i", "in"},
       "Chunk extents and shuffle need a compression level of 1 to 9\n"},
      {"an attribute", {"-k", "auto", "-i", "attr"},
       "Chunk extents and shuffle are for datasets; '/units' is an attribute\n"},
      {"a chunk above HDF5's 4 GiB", {"-k", "1,40000,40000", "-i", "big"},
       "A chunk of 12800000000 bytes is more than the 4294967295 bytes HDF5 stores in one "
       "chunk\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "packed.h5"});
    qvtest::RunResult result = runTool("qvpack", args, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(qvtest::fileExists(dir.file("packed.h5")));
  }
  for (int fifo : fifos) {
    // One byte more than was written, so that the read can show both losses and additions: exactly
    // 48 must come back. If a run had emptied the FIFO, the read would fail at once instead of
    // waiting, because the descriptor was opened with O_NONBLOCK.
    std::string left(held.size() + 1, '\0');
    EXPECT_EQ(read(fifo, &left[0], left.size()), static_cast<ssize_t>(held.size()));
    EXPECT_EQ(left.substr(0, held.size()), held);
    close(fifo);
  }
}

// Chosen chunks read from the data file in groups of any size: on one
// thread or seven, with budgets of 4 KiB to 256 MiB, h5py finds the pair's
// values, the chunks and filters asked for, and the same stored chunks.
TEST(QvpackLayout, ChosenChunksWhateverTheThreadsAndBudget) {
  qvtest::ScratchDir dir("pack-chosen-stream");
  // 9 x 30 x 20 floats of 4 bytes, 21600 bytes in all. The same string is the reference, since the
  // script that checks the stored values is given in.data.
  const std::string bytes = qvtest::measuredBytes(9 * 30 * 20 * 4);
  qvtest::writeFile(dir.file("in.info"),
                    pairtest::infoText("DATASET", "/x", "4", "float", "[9,30,20]"));
  qvtest::writeFile(dir.file("in.data"), bytes);
  // Each entry starts with "-k" and its list, as the trace below uses the second word as a name.
  // The chunks range from single values to the whole field, and some, such as 4 x 30 x 3, divide
  // neither 9 nor 20 evenly.
  const std::vector<std::string> layouts[] = {
      {"-k", "2,7,20", "-s"}, {"-k", "auto"}, {"-k", "9,30,20", "-s", "-z", "1"},
      {"-k", "4,30,3", "-z", "9"}, {"-k", "1,1,1", "-s"}};
  // Parallel to layouts: entry i is the chunk shape that layout i must give. For auto, a plane of
  // 30 x 20 x 4 = 2400 bytes is far below 4 MiB, so it stays whole and the first extent becomes 1.
  const char* const shapes[] = {"(2, 7, 20)", "(1, 30, 20)", "(9, 30, 20)", "(4, 30, 3)",
                                "(1, 1, 1)"};
  for (std::size_t i = 0; i < sizeof shapes / sizeof shapes[0]; ++i) {
    const std::vector<std::string>& layout = layouts[i];
    SCOPED_TRACE(layout[1]);
    std::string first;
    for (const char* threads : {"1", "7"}) {
      // The smallest budget is below the 21600 bytes of the field, and so below the one chunk of
      // the "9,30,20" layout; the other two are above the whole field.
      for (const char* budget : {"4K", "64K", "256M"}) {
        SCOPED_TRACE(std::string(threads) + " threads, budget " + budget);
        // The variables are set through env, so they hold for this one process and leave the
        // test's own environment as it was. That is why the full command goes to qvtest::run
        // instead of runTool.
        std::vector<std::string> argv{"env", std::string("OMP_NUM_THREADS=") + threads,
                                      std::string("QV_MEMORY_BUDGET=") + budget,
                                      qvtest::tool("qvpack"), "-i", "in", "-o", "packed.h5"};
        argv.insert(argv.end(), layout.begin(), layout.end());
        qvtest::RunResult packed = qvtest::run(argv, dir.path());
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.err, "");
        qvtest::RunResult stored = qvtest::runPython(
            "pair/stored_chunks.py", {dir.file("packed.h5"), "/x", dir.file("in.data")});
        ASSERT_EQ(stored.status, 0) << stored.err;
        // Takes the expected level from the layout itself: the word after -z, or the default 6.
        // Reading one past the match is valid because each -z in layouts is followed by its level.
        const auto z = std::find(layout.begin(), layout.end(), "-z");
        const std::string level = z != layout.end() ? *(z + 1) : "6";
        // The first line of the script's output sums up the chunks, the level and the comparison
        // with in.data. It is checked for each run, so a fault common to all runs is caught too,
        // which comparing runs with each other would miss.
        EXPECT_EQ(stored.out.substr(0, stored.out.find('\n')),
                  std::string("chunks=") + shapes[i] + " gzip=" + level + " values=same");
        // The first of the six runs, one thread with 4K, sets the reference for its layout; the
        // other five must give the same output in full.
        if (first.empty()) first = stored.out;
        EXPECT_EQ(stored.out, first);
      }
    }
    // Shuffle is not part of the script's first line, so it is looked up here. Describing the file
    // of the last run is enough, as all six runs have just been compared.
    std::vector<std::string> described = pairtest::describe({{dir.file("packed.h5"), "/x"}});
    ASSERT_EQ(described.size(), 1u);
    const bool shuffled = std::find(layout.begin(), layout.end(), "-s") != layout.end();
    EXPECT_EQ(described[0].find(" shuffle ") != std::string::npos, shuffled);
  }
}

// Chunks of up to 1 MiB (one deflate block) hold, chunk for chunk, the
// bytes h5py's writer stores through HDF5's filters, for values deflate
// shrinks and for values it makes larger.
TEST(QvpackLayout, SmallChunksHoldTheBytesOfHdf5sFilters) {
  qvtest::ScratchDir dir("pack-hdf5-bytes");
  // The values repeat after 97 elements in steps of 0.25, which floats hold exactly. That
  // regularity is what lets deflate shrink them, in contrast to the measured bytes of the second
  // field.
  std::vector<float> smooth;
  for (int i = 0; i < 9 * 30 * 20; ++i) smooth.push_back(static_cast<float>(i % 97) * 0.25f);
  const std::string fields[] = {pairtest::bytesOf<float>(smooth),
                                qvtest::measuredBytes(9 * 30 * 20 * 4)};
  for (const std::string& bytes : fields) {
    qvtest::writeFile(dir.file("in.info"),
                      pairtest::infoText("DATASET", "/x", "4", "float", "[9,30,20]"));
    qvtest::writeFile(dir.file("in.data"), bytes);
    // A string and not a bool, because the same word is passed on to the Python script as its
    // argument, while for qvpack it decides whether -s is added.
    for (const char* shuffle : {"0", "1"}) {
      SCOPED_TRACE(std::string("shuffle ") + shuffle);
      // Chunk list, level and shuffle have to agree with the arguments of h5py_chunks.py below, or
      // the two files would differ for a reason that is no fault of the packing. Chunks of 2 x 7 x
      // 20 floats take 1120 bytes, and those at the edges of 9 and 30 are only partly covered by
      // the field.
      std::vector<std::string> args{"-k", "2,7,20", "-z", "5", "-i", "in", "-o", "packed.h5"};
      if (shuffle[0] == '1') args.push_back("-s");
      qvtest::RunResult packed = runTool("qvpack", args, dir.path());
      ASSERT_EQ(packed.status, 0) << packed.err;
      qvtest::RunResult written = qvtest::runPython(
          "pair/h5py_chunks.py",
          {dir.file("in.data"), dir.file("h5py.h5"), "9,30,20", "2,7,20", shuffle, "5"});
      ASSERT_EQ(written.status, 0) << written.err;
      // Both files go through the same script against the same in.data, so the two outputs can be
      // compared as text, chunk by chunk.
      qvtest::RunResult ours = qvtest::runPython(
          "pair/stored_chunks.py", {dir.file("packed.h5"), "/x", dir.file("in.data")});
      qvtest::RunResult theirs = qvtest::runPython(
          "pair/stored_chunks.py", {dir.file("h5py.h5"), "/x", dir.file("in.data")});
      EXPECT_EQ(ours.status, 0) << ours.err;
      EXPECT_EQ(ours.out.substr(0, ours.out.find('\n')),
                "chunks=(2, 7, 20) gzip=5 values=same");
      EXPECT_EQ(ours.out, theirs.out);
    }
  }
}

// The same pair gives the same bytes however many threads deflate it and
// whenever it is packed: no object records when it was made.
TEST(QvpackLayout, TheSameBytesOnEveryRunAndThreadCount) {
  qvtest::ScratchDir dir("pack-reproducible");
  writeShortField(dir);
  // The default layout, chosen chunks with shuffle, and level 0, which stores the field
  // contiguous, so that files with and without chunks are covered.
  const std::vector<std::string> layouts[] = {{}, {"-k", "2,4", "-s"}, {"-z", "0"}};
  for (const std::vector<std::string>& layout : layouts) {
    std::string first;
    // The second run changes the thread count against the first; the third repeats the count of
    // the second, so a difference between runs with equal settings would show as well.
    for (const char* threads : {"1", "15", "15"}) {
      SCOPED_TRACE(std::string("OMP_NUM_THREADS=") + threads);
      std::vector<std::string> argv{"env", std::string("OMP_NUM_THREADS=") + threads,
                                    qvtest::tool("qvpack"), "-i", "in", "-o", "packed.h5"};
      argv.insert(argv.end(), layout.begin(), layout.end());
      qvtest::RunResult packed = qvtest::run(argv, dir.path());
      ASSERT_EQ(packed.status, 0) << packed.err;
      std::string bytes = qvtest::readFile(dir.file("packed.h5"));
      // The first run of a layout becomes the reference. One wait is enough, since both later runs
      // then start at least a second after it.
      if (first.empty()) {
        first = bytes;
        // Times recorded to the second would show a run a second later.
        sleep(1);
      }
      // Compares the whole file and not a description of it, so metadata such as recorded times
      // counts as much as the stored values.
      EXPECT_EQ(bytes, first);
    }
  }
}

}  // namespace
