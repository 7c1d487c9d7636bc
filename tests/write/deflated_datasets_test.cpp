// Compressed datasets as other readers see them: stored as HDF5's own
// deflate filter stores them, values read back by h5dump and h5py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "codec/codec.h"
#include "read/stored_chunks.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/measured_bytes.h"
#include "support/process.h"
#include "write/chunks.h"
#include "write/write.h"
#include "write/write_support.h"

namespace qvtest {
namespace {

constexpr std::size_t kBlock = qv::codec::kDeflateBlockSize;

class DeflatedDatasetsTest : public WriteTest {
 protected:
  // Writes one dataset "t" into a new file named name with body.
  std::string inFile(const std::string& name, const std::function<void(hid_t)>& body) {
    std::string path = dir.file(name);
    hid_t file = createDataFile(path.c_str());
    EXPECT_GE(file, 0);
    body(file);
    EXPECT_GE(H5Fclose(file), 0);
    return path;
  }

  // The same dataset written by HDF5's own filter: chunks of chunk, deflate
  // at level, H5Dwrite.
  void writeReference(const std::string& name, hid_t type, int ndims, const hsize_t* extents,
                      const hsize_t* chunk, const void* values, int level) {
    inFile(name, [&](hid_t file) {
      hid_t space = H5Screate_simple(ndims, extents, nullptr);
      hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
      EXPECT_GE(H5Pset_chunk(plist, ndims, chunk), 0);
      EXPECT_GE(H5Pset_deflate(plist, static_cast<unsigned>(level)), 0);
      hid_t dataset = H5Dcreate2(file, "t", type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
      EXPECT_GE(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
      for (herr_t status : {H5Dclose(dataset), H5Pclose(plist), H5Sclose(space)}) {
        EXPECT_GE(status, 0);
      }
    });
  }

  // The values of /t of the file as the chunk reader alone decodes them, ""
  // when it does not take the dataset.
  static std::string readByChunkReader(const std::string& path, std::size_t bytes) {
    qv::Handle file = qv::fileHandle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(file.get(), "/t", H5P_DEFAULT));
    std::string values(bytes, '\0');
    if (qv::readStoredChunks(dataset.get(), H5T_NATIVE_INT, values.data(), bytes) !=
        qv::ChunkRead::Read) {
      return "";
    }
    return values;
  }

  // h5dump's header and storage properties of the file, its name left out.
  std::string properties(const std::string& name) {
    std::string dump = dumpFile(dir.path(), name, {"-p", "-H"});
    return dump.substr(dump.find('\n'));
  }

  // The values of /t as h5dump gives them, in the memory's own layout.
  std::string dumpedValues(const std::string& name) {
    std::string out = dir.file(name + ".bin");
    dumpFile(dir.path(), name, {"-d", "/t", "-b", "NATIVE", "-o", out});
    return readFile(out);
  }
};

// Up to one block the stored chunk is byte for byte the one HDF5's filter
// stores, so h5dump -p gives the same sizes; past it only the size differs.
TEST_F(DeflatedDatasetsTest, StoredAsHdf5sOwnFilterStoresThem) {
  struct Case {
    const char* name;
    hsize_t extents[2];
    int ndims;
    bool sameSize;
  };
  const Case cases[] = {
      {"smaller than a block", {100, 30}, 2, true},
      {"exactly one block", {1024, 1024}, 2, true},
      {"one byte over a block", {kBlock + 1}, 1, false},
  };
  for (const Case& c : cases) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      const std::string values = measuredBytes(c.ndims == 1 ? c.extents[0]
                                                             : c.extents[0] * c.extents[1]);
      OpenObjects before;
      std::string err = captureStderr([&] {
        inFile("ours.h5", [&](hid_t file) {
          hid_t dataset = writeDataset(file, H5T_NATIVE_UCHAR, "t", c.ndims, c.extents,
                                       values.data(), level);
          EXPECT_GE(dataset, 0);
          closeDataset(dataset);
        });
      });
      EXPECT_TRUE(before.same());
      EXPECT_EQ(err, "");
      writeReference("theirs.h5", H5T_NATIVE_UCHAR, c.ndims, c.extents, c.extents,
                     values.data(), level);
      std::string ours = properties("ours.h5");
      std::string theirs = properties("theirs.h5");
      EXPECT_NE(ours.find("COMPRESSION DEFLATE { LEVEL " + std::to_string(level) + " }"),
                std::string::npos);
      std::string shape = c.ndims == 1 ? std::to_string(c.extents[0])
                                       : std::to_string(c.extents[0]) + ", " +
                                             std::to_string(c.extents[1]);
      EXPECT_NE(ours.find("CHUNKED ( " + shape + " )"), std::string::npos);
      if (c.sameSize) {
        EXPECT_EQ(ours, theirs);
      } else {
        auto withoutSize = [](std::string text) {
          std::size_t at = text.find("SIZE ");
          return text.erase(at, text.find('\n', at) - at);
        };
        EXPECT_EQ(withoutSize(ours), withoutSize(theirs));
      }
      EXPECT_EQ(dumpedValues("ours.h5"), values);
    }
  }
}

// Every format of the table goes through the direct chunk writes and is
// stored as HDF5 stores it.
TEST_F(DeflatedDatasetsTest, EveryNumericFormat) {
  const char* formats[] = {"char",  "schar", "uchar",  "short",   "ushort", "int",
                           "uint",  "long",  "ulong",  "llong",   "ullong", "float",
                           "double", "ldouble", "hsize", "hssize", "herr",   "hbool"};
  const hsize_t extents[2] = {3, 5};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    OpenObjects before;
    hid_t type = formatToTypeId(format);
    ASSERT_GE(type, 0);
    std::size_t size = H5Tget_size(type);
    std::string values(15 * size, '\0');
    // Small whole numbers of every type, the padding of long double zero.
    for (std::size_t i = 0; i < 15; ++i) {
      if (H5Tget_class(type) == H5T_FLOAT) {
        long double value = static_cast<long double>(i) / 4;
        if (size == 4) {
          float f = static_cast<float>(value);
          values.replace(i * size, size, reinterpret_cast<const char*>(&f), size);
        } else if (size == 8) {
          double d = static_cast<double>(value);
          values.replace(i * size, size, reinterpret_cast<const char*>(&d), size);
        } else {
          values.replace(i * size, 10, reinterpret_cast<const char*>(&value), 10);
        }
      } else {
        values[i * size] = static_cast<char>(i % 2 == 0 ? i : 1);
      }
    }
    inFile("ours.h5", [&](hid_t file) {
      hid_t dataset = writeDatasetByFormat(file, format, "t", 2, extents, values.data(), 6);
      EXPECT_GE(dataset, 0);
      closeDataset(dataset);
    });
    writeReference("theirs.h5", type, 2, extents, extents, values.data(), 6);
    H5Tclose(type);
    EXPECT_TRUE(before.same());
    EXPECT_EQ(properties("ours.h5"), properties("theirs.h5"));
    EXPECT_EQ(dumpedValues("ours.h5"), values);
  }
}

// Variable-length strings are written by HDF5 itself, through its filter.
TEST_F(DeflatedDatasetsTest, VariableLengthStringsKeepHdf5sWrite) {
  const char* texts[3] = {"one", "", "three"};
  const hsize_t extents[1] = {3};
  OpenObjects before;
  std::string err;
  std::string path = inFile("ours.h5", [&](hid_t file) {
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    err = captureStderr([&] {
      hid_t dataset = writeDataset(file, type, "t", 1, extents, texts, 6);
      EXPECT_GE(dataset, 0);
      closeDataset(dataset);
    });
    H5Tclose(type);
  });
  EXPECT_TRUE(before.same());
  EXPECT_EQ(err, "");
  EXPECT_EQ(describeFile(path),
            "dataset /t type=vlen-string shape=(3,) chunked chunks=(3,) filters=1 "
            "compression=gzip level=6 value=[b'one', b'', b'three']\n");
}

// Chunks of the rule's split layout, with small limits: runs of rows, the
// last chunk of each run padded, so that the chunk reader takes every one.
TEST_F(DeflatedDatasetsTest, SplitLayoutsHoldEveryValue) {
  struct Case {
    const char* name;
    std::vector<hsize_t> extents;
    std::uint64_t limit;
    std::string chunks;
    std::string values;
  };
  const Case cases[] = {
      {"rows split, the last chunk short", {5, 3}, 24, "(2, 3)",
       "[[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11], [12, 13, 14]]"},
      {"one row of one index a chunk", {2, 3, 4}, 16, "(1, 1, 4)",
       "[[[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11]], "
       "[[12, 13, 14, 15], [16, 17, 18, 19], [20, 21, 22, 23]]]"},
      {"one dimension", {7}, 12, "(3,)", "[0, 1, 2, 3, 4, 5, 6]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ndims = static_cast<int>(c.extents.size());
    std::vector<int> values;
    hsize_t count = 1;
    for (hsize_t extent : c.extents) count *= extent;
    for (hsize_t i = 0; i < count; ++i) values.push_back(static_cast<int>(i));
    hsize_t chunk[H5S_MAX_RANK];
    ASSERT_TRUE(qv::chunkExtents(ndims, c.extents.data(), sizeof(int), c.limit, chunk));
    const std::size_t bytes = values.size() * sizeof(int);
    // The dataset t of a new file, its values written by write.
    auto written = [&](const std::function<void(hid_t)>& write) {
      return inFile("split.h5", [&](hid_t file) {
        hid_t space = H5Screate_simple(ndims, c.extents.data(), nullptr);
        hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(plist, ndims, chunk);
        H5Pset_deflate(plist, 6);
        // No times in the dataset's header: the two files are made in
        // different seconds at times, and are compared byte for byte.
        H5Pset_obj_track_times(plist, 0);
        hid_t dataset = H5Dcreate2(file, "t", H5T_NATIVE_INT, space, H5P_DEFAULT, plist,
                                   H5P_DEFAULT);
        write(dataset);
        for (herr_t status : {H5Dclose(dataset), H5Pclose(plist), H5Sclose(space)}) {
          EXPECT_GE(status, 0);
        }
      });
    };
    OpenObjects before;
    // The chunks made from pieces of 5 bytes, as a stream brings them, are
    // the chunks of the whole; nothing goes past the end.
    // With a budget of a few bytes every chunk goes to the file through
    // the place HDF5 reserves for it; the bytes are the same.
    auto inPieces = [&](std::size_t budget) {
      return readFile(written([&](hid_t dataset) {
        qv::DeflatedChunkWriter writer(dataset, sizeof(int), ndims, c.extents.data(), chunk, 6,
                                       budget);
        const auto* at = reinterpret_cast<const unsigned char*>(values.data());
        for (std::size_t done = 0; done < bytes; done += 5) {
          EXPECT_TRUE(writer.add(at + done, std::min<std::size_t>(5, bytes - done)));
        }
        EXPECT_TRUE(writer.complete());
        EXPECT_FALSE(writer.add(at, 1));
      }));
    };
    const std::string pieces = inPieces(0);
    EXPECT_TRUE(inPieces(8) == pieces);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"split.h5"});
    std::string path = written([&](hid_t dataset) {
      EXPECT_TRUE(qv::writeDeflatedChunks(dataset, sizeof(int), ndims, c.extents.data(), chunk,
                                          values.data(), 6));
    });
    EXPECT_TRUE(readFile(path) == pieces);
    EXPECT_EQ(readByChunkReader(path, bytes),
              std::string(reinterpret_cast<const char*>(values.data()), bytes));
    EXPECT_TRUE(before.same());
    std::string shape = "(";
    for (int d = 0; d < ndims; ++d) {
      shape += (d > 0 ? ", " : "") + std::to_string(c.extents[d]);
    }
    shape += ndims == 1 ? ",)" : ")";
    EXPECT_EQ(describeFile(path), "dataset /t type=<i4 shape=" + shape + " chunked chunks=" +
                                      c.chunks + " filters=1 compression=gzip level=6 value=" +
                                      c.values + "\n");
  }
}

}  // namespace
}  // namespace qvtest
