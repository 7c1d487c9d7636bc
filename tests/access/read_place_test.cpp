// Plain reads of stored chunks: pread at the origin found for the file plus
// the address the chunk index gives reads the same bytes HDF5's direct
// chunk read gives, with and without a user block before the superblock,
// on releases that count the addresses from the superblock and on those
// that count them from the start of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "support/hdf5_objects.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// Has h5py write the same compressed dataset to two files, one with a 1024-byte user block, and
// reads each stored chunk twice: through readStoredChunk and with pread on the descriptor from
// fileReadPlaceOf. The two must agree byte for byte, still compressed.
const char kWriter[] = R"(
import sys, h5py, numpy as np
for name, userblock in (("plain.h5", 0), ("userblock.h5", 1024)):
    with h5py.File(sys.argv[1] + "/" + name, "w", userblock_size=userblock) as f:
        values = (np.arange(300 * 70) % 97).astype("f4").reshape(300, 70)
        f.create_dataset("data", data=values, chunks=(64, 32), compression="gzip")
)";

TEST(ReadPlace, PreadAtTheFoundOriginPlusAddressReadsTheStoredChunk) {
  initialiseLibrary();
  qvtest::OpenObjects openAtStart;
  qvtest::ScratchDir dir("read-place");
  qvtest::writeFile(dir.file("write.py"), kWriter);
  qvtest::RunResult made = qvtest::run({qvtest::pythonPath(), dir.file("write.py"), dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* name : {"plain.h5", "userblock.h5"}) {
    SCOPED_TRACE(name);
    qv::Handle file = qv::fileHandle(H5Fopen(dir.file(name).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(file.get(), "data", H5P_DEFAULT));
    ASSERT_TRUE(dataset);
    qv::FileReadPlace place;
    ASSERT_TRUE(qv::fileReadPlaceOf(dataset.get(), &place));
    EXPECT_EQ(place.base, std::string(name) == "plain.h5" ? 0u : 1024u);
    const hsize_t first[2] = {0, 0};
    qv::StoredChunk firstChunk;
    ASSERT_TRUE(qv::storedChunkAt(dataset.get(), first, &firstChunk));
    hsize_t origin = 1;
    ASSERT_TRUE(qv::chunkAddressOrigin(dataset.get(), place, first, firstChunk, 1u << 20, &origin));
    EXPECT_TRUE(origin == 0 || origin == place.base);
    // The origin is kept for the open file: a chunk too large to check
    // reads from it as well.
    hsize_t kept = 1;
    ASSERT_TRUE(qv::chunkAddressOrigin(dataset.get(), place, first, firstChunk, 0, &kept));
    EXPECT_EQ(kept, origin);
    int chunks = 0;
    for (hsize_t row = 0; row < 300; row += 64) {
      for (hsize_t column = 0; column < 70; column += 32) {
        const hsize_t offset[2] = {row, column};
        qv::StoredChunk stored;
        ASSERT_TRUE(qv::storedChunkAt(dataset.get(), offset, &stored));
        ASSERT_TRUE(stored.written);
        std::vector<unsigned char> viaHdf5(stored.bytes), viaPread(stored.bytes);
        unsigned mask = 0;
        ASSERT_GE(qv::readStoredChunk(dataset.get(), offset, viaHdf5.data(), stored.bytes, &mask), 0);
        ASSERT_EQ(pread(place.descriptor, viaPread.data(), viaPread.size(),
                        static_cast<off_t>(origin + stored.address)),
                  static_cast<ssize_t>(stored.bytes));
        EXPECT_EQ(viaHdf5, viaPread);
        EXPECT_TRUE(qv::storedChunkReadsAt(dataset.get(), offset, stored.bytes, place,
                                           origin + stored.address));
        ++chunks;
      }
    }
    EXPECT_EQ(chunks, 15);
  }
  EXPECT_TRUE(openAtStart.same());
}

}  // namespace
