// Contiguous datasets read by offset: plain reads of the file give what
// h5py's slicing gives, whole fields and slabs of 1 to 4 dimensions, with and
// without a user block, on one and several threads and in a stream of tiny
// slabs; the datasets whose values are not one block of native values in the
// file (unallocated, external, compact, big-endian, a file open for writing)
// are left to HDF5 and still read as h5py reads them.
#include <gtest/gtest.h>
#include <omp.h>

#include <fstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "read/contiguous_read.h"
#include "read/number_lists.h"
#include "read/read.h"
#include "read/slab_source.h"
#include "support/hdf5_objects.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// Writes the files and, for each case, h5py's bytes of the slab in
// native order and a line: file field start count bytes-file by-offset.
const char kWriter[] = R"(
import sys, h5py, numpy as np
out = sys.argv[1]
rng = np.random.default_rng(11)
cases = open(out + "/cases.txt", "w")
number = [0]
def slabs(name, d, takes, extra=()):
    shape = d.shape
    chosen = [(tuple(0 for _ in shape), shape), (tuple(s - 1 for s in shape), tuple(1 for _ in shape))]
    chosen += list(extra)
    for _ in range(4):
        start = tuple(int(rng.integers(0, s)) for s in shape)
        count = tuple(int(rng.integers(1, s - b + 1)) for s, b in zip(shape, start))
        chosen.append((start, count))
    for start, count in chosen:
        values = d[tuple(slice(b, b + c) for b, c in zip(start, count))]
        values = np.ascontiguousarray(values, dtype=d.dtype.newbyteorder("="))
        number[0] += 1
        bytes_name = "slab%d.bin" % number[0]
        values.tofile(out + "/" + bytes_name)
        cases.write("%s %s %s %s %s %d\n" % (d.file.filename.split("/")[-1], name,
                    ",".join(map(str, start)), ",".join(map(str, count)), bytes_name, takes))

def noisy(shape, dtype):
    return (rng.normal(0, 1000, shape)).astype(dtype)

with h5py.File(out + "/plain.h5", "w") as f:
    made = [("d1", noisy((2000000,), "<f4"), [((5,), (1999990,))]),
            ("d2", noisy((2000, 2100), "<i2"), [((10, 5), (1900, 2000)), ((3, 0), (1990, 2100))]),
            ("d3", noisy((20, 30, 40), "<f8"), [((2, 0, 0), (15, 30, 40)), ((1, 4, 0), (3, 20, 40))]),
            ("d4", noisy((5, 6, 7, 8), "u1"), [((1, 2, 0, 0), (3, 4, 7, 8)), ((0, 0, 3, 1), (5, 6, 2, 6))])]
    for name, values, extra in made:
        f.create_dataset(name, data=values)
    f.create_dataset("unset_nofill", shape=(40, 30), dtype="<f4")
    f.create_dataset("unset_fill", shape=(40, 30), dtype="<f4", fillvalue=7.5)
    external = noisy((50, 60), "<f4")
    f.create_dataset("external", shape=(50, 60), dtype="<f4",
                     external=[(out + "/external.bin", 0, h5py.h5f.UNLIMITED)])[...] = external
    f.create_dataset("big_endian", data=noisy((300, 200), ">f4"))
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_layout(h5py.h5d.COMPACT)
    space = h5py.h5s.create_simple((20, 30))
    compact = h5py.h5d.create(f.id, b"compact", h5py.h5t.NATIVE_FLOAT, space, dcpl=dcpl)
    compact.write(h5py.h5s.ALL, h5py.h5s.ALL, noisy((20, 30), "<f4"))
    for name, values, extra in made:
        assert f[name].id.get_offset() is not None
        slabs(name, f[name], 1, extra)
    for name in ("unset_nofill", "unset_fill", "external", "big_endian", "compact"):
        slabs(name, f[name], 0)
with h5py.File(out + "/userblock.h5", "w", userblock_size=1024) as f:
    f.create_dataset("d2", data=noisy((400, 700), "<f4"))
    f.create_dataset("unset_fill", shape=(30, 20), dtype="<i4", fillvalue=-3)
    slabs("d2", f["d2"], 1, [((7, 0), (390, 700))])
    slabs("unset_fill", f["unset_fill"], 0)
)";

using qvtest::numbers;

// One line of cases.txt. start and count have one entry per dimension, and the size of expected
// also sizes the read buffers: a count of 1900 x 2000 in the 2-byte /d2 of plain.h5 gives
// 7,600,000 bytes.
struct Case {
  std::string file, field;
  std::vector<hsize_t> start, count;
  std::string expected;
  // True where the by-offset reader must take the dataset, false where it must decline it; a
  // decline where a read is due fails the test just as the reverse does.
  bool byOffset = false;
};

// The slab as the by-offset reader reads it from the file opened with
// flags, or "not taken".
std::string readByOffset(const Case& c, const std::string& path, unsigned flags) {
  qv::Handle file = qv::fileHandle(H5Fopen(path.c_str(), flags, H5P_DEFAULT));
  qv::SlabSource source;
  // A text of its own, so that a file or dataset that would not open cannot pass for one the
  // reader declined.
  if (!file || !qv::openSlabSource(file.get(), c.field.c_str(), &source)) return "no source";
  // Filled with 0x5a and not zeros, so that a byte the reader claims to have read but never wrote
  // shows up even where the expected value is zero.
  std::string buffer(c.expected.size(), '\x5a');
  if (!qv::readContiguousSlab(source, c.start.data(), c.count.data(), &buffer[0],
                              buffer.size())) {
    return "not taken";
  }
  return buffer;
}

// "same", or where got first differs from expected (the bytes themselves
// are too many to print).
std::string compared(const std::string& got, const std::string& expected) {
  if (got == expected) return "same";
  // got may be one of readByOffset's texts instead of values, so its first 20 characters are
  // shown: a declined slab gives "not taken: 9 bytes".
  if (got.size() != expected.size()) return got.substr(0, 20) + ": " + std::to_string(got.size()) + " bytes";
  // The search needs no bound: the sizes are equal and the strings are not, so a differing byte
  // comes before the end.
  std::size_t at = 0;
  while (got[at] == expected[at]) ++at;
  return "differs from byte " + std::to_string(at);
}

// The sink for streamDatasetSlabs, with the collecting string as its context. Pieces are joined in
// the order they arrive, so one that comes out of turn, twice or not at all makes the result
// differ from the slab.
int append(const void* data, size_t bytes, void* context) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), bytes);
  return 1;
}

// Runs the Python writer anew for each test, in a scratch directory of that test's own, and turns
// its list into cases_. The tests then only loop over cases_ and vary the threads, the open flags
// or the budget.
class ContiguousRead : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    qvtest::writeFile(dir_.file("write.py"), kWriter);
    qvtest::RunResult made = qvtest::run({qvtest::pythonPath(), dir_.file("write.py"), dir_.path()});
    // The writer also exits with an error when a dataset meant for reading by offset has no offset
    // in the file, so a wrong premise ends the test here with Python's own message.
    ASSERT_EQ(made.status, 0) << made.err;
    std::ifstream in(dir_.file("cases.txt"));
    Case c;
    std::string start, count, bytes;
    int takes = 0;
    // Stops at the end of the list or at the first line that does not parse. One Case is reused,
    // which is sound because each line sets all six of its members before the copy is stored.
    while (in >> c.file >> c.field >> start >> count >> bytes >> takes) {
      // The list holds names as h5py was given them, such as d2; the library is asked for /d2.
      c.field = "/" + c.field;
      c.start = numbers(start);
      c.count = numbers(count);
      c.expected = qvtest::readFile(dir_.file(bytes));
      c.byOffset = takes == 1;
      cases_.push_back(c);
    }
  }
  // Runs after the test body's handles have gone out of scope, so an HDF5 object still open here
  // was left by the library.
  void TearDown() override { EXPECT_TRUE(openAtStart_.same()); }

  // Made with the fixture, before SetUp and the test body, so its count is the state to return to.
  qvtest::OpenObjects openAtStart_;
  qvtest::ScratchDir dir_{"contiguous-read"};
  std::vector<Case> cases_;
};

TEST_F(ContiguousRead, ReadsAsH5pySlicesOnOneAndSevenThreadsWhereItTakesTheDataset) {
  // Guards against a list cut short, which would let the loops pass with little tested. plain.h5
  // gives 61 slabs (31 by offset, 30 not) and userblock.h5 13, 74 in all.
  ASSERT_GT(cases_.size(), 60u);
  const int threadsBefore = omp_get_max_threads();
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    for (const Case& c : cases_) {
      SCOPED_TRACE(c.file + " " + c.field + " " + std::to_string(threads) + " threads, " +
                   std::to_string(c.expected.size()) + " bytes");
      const std::string path = dir_.file(c.file);
      // The read-only flag matters: the same slabs are declined when the file is open for writing.
      const std::string got = readByOffset(c, path, H5F_ACC_RDONLY);
      // For a slab to be taken the bytes are compared. Otherwise the returned text itself must be
      // "not taken", so "no source" fails here too.
      EXPECT_EQ(c.byOffset ? compared(got, c.expected) : got, c.byOffset ? "same" : "not taken");
      // Through the library's slab read, whichever way it goes.
      std::string buffer(c.expected.size(), '\x5a');
      // Must succeed for declined datasets as well: big-endian values come out in native order,
      // and the unwritten /unset_fill of plain.h5 as 7.5.
      ASSERT_EQ(readSlabFromFile(path.c_str(), c.field.c_str(), static_cast<int>(c.count.size()),
                                 c.start.data(), c.count.data(), &buffer[0], buffer.size()),
                1);
      EXPECT_EQ(compared(buffer, c.expected), "same");
    }
  }
  // The thread count outlives the test, so it is put back for those that follow.
  omp_set_num_threads(threadsBefore);
}

TEST_F(ContiguousRead, AFileOpenForWritingIsLeftToHdf5) {
  for (const Case& c : cases_) {
    // The other datasets are declined even when read only, so they would show nothing about the
    // open flags.
    if (!c.byOffset) continue;
    SCOPED_TRACE(c.file + " " + c.field);
    EXPECT_EQ(readByOffset(c, dir_.file(c.file), H5F_ACC_RDWR), "not taken");
  }
}

TEST_F(ContiguousRead, AStreamOfTinySlabsGivesTheSameBytes) {
  const int threadsBefore = omp_get_max_threads();
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    for (const Case& c : cases_) {
      // A full row of /d2 in plain.h5 takes 2100 x 2 = 4200 bytes, just more than the small
      // budget, while the large one has room for 23 such rows. So slabs are tried with rows that
      // do not fit as well as with several that do.
      for (std::size_t budget : {std::size_t{4096}, std::size_t{100000}}) {
        SCOPED_TRACE(c.file + " " + c.field + " " + std::to_string(threads) + " threads, budget " +
                     std::to_string(budget));
        qv::Handle file = qv::fileHandle(openDataFile(dir_.file(c.file).c_str(), "r"));
        std::string got;
        // Takes the datasets the by-offset reader declines too; the joined bytes must be the same
        // by either way.
        ASSERT_EQ(streamDatasetSlabs(file.get(), c.field.c_str(), static_cast<int>(c.count.size()),
                                     c.start.data(), c.count.data(), budget, append, &got),
                  1);
        EXPECT_EQ(compared(got, c.expected), "same");
      }
    }
  }
  omp_set_num_threads(threadsBefore);
}

}  // namespace
