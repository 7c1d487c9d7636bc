// The codec's decoders on their own: inflate bounded by the size it must
// give, shuffle as HDF5's shuffle and unshuffle as it is undone, and the
// Fletcher-32 check against sums that HDF5 wrote.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

std::string zlibStream(const std::string& bytes) {
  uLongf room = compressBound(bytes.size());
  std::string out(room, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &room,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
  out.resize(room);
  return out;
}

TEST(Codec, InflateGivesExactlyTheSizeAskedOrNothing) {
  std::string values;
  for (int i = 0; i < 5000; ++i) values += static_cast<char>(i * 7 % 13);
  const std::string stream = zlibStream(values);
  std::string flipped = stream;
  flipped[flipped.size() - 1] ^= 0x01;  // the Adler-32 sum
  struct Case {
    const char* name;
    std::string in;
    std::size_t outBytes;
    bool ok;
  } cases[] = {
      {"whole", stream, values.size(), true},
      {"bytes after the stream", stream + "trailing", values.size(), true},
      {"room for one byte less", stream, values.size() - 1, false},
      {"room for one byte more", stream, values.size() + 1, false},
      {"cut short", stream.substr(0, stream.size() - 5), values.size(), false},
      {"sum spoiled", flipped, values.size(), false},
      {"nothing", "", values.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly as large as asked: a write past it is caught by the sanitizer.
    std::vector<unsigned char> out(c.outBytes);
    EXPECT_EQ(qv::codec::inflateExact(c.in.data(), c.in.size(), out.data(), out.size()), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), values);
    }
  }
}

// HDF5's shuffle: every element's first byte, then every second byte...,
// and the bytes that make no whole element at the end as they are.
std::string shuffled(const std::string& bytes, std::size_t size) {
  std::size_t elements = bytes.size() / size;
  if (size <= 1 || elements <= 1) return bytes;
  std::string out;
  for (std::size_t b = 0; b < size; ++b) {
    for (std::size_t e = 0; e < elements; ++e) out += bytes[e * size + b];
  }
  return out + bytes.substr(elements * size);
}

TEST(Codec, ShuffleIsHdf5sAndUnshuffleUndoesIt) {
  struct Case {
    std::size_t bytes;
    std::size_t elementSize;
  } cases[] = {{64, 1}, {64, 2}, {64, 4}, {64, 8}, {63, 3}, {50, 16}, {67, 4}, {4, 4}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes of " + std::to_string(c.elementSize));
    std::string values;
    for (std::size_t i = 0; i < c.bytes; ++i) values += static_cast<char>(i * 31 + 5);
    const std::string in = shuffled(values, c.elementSize);
    std::string out(c.bytes, '\0');
    qv::codec::unshuffle(in.data(), out.data(), c.bytes, c.elementSize);
    EXPECT_EQ(out, values);
    std::string made(c.bytes, '\0');
    qv::codec::shuffle(values.data(), made.data(), c.bytes, c.elementSize);
    EXPECT_EQ(made, in);
  }
}

// The stored bytes (values and sum) of the one chunk of a uint8 dataset of
// the given length that HDF5 wrote with its fletcher32 filter.
std::string summedChunk(const std::string& path, hsize_t length) {
  hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hid_t space = H5Screate_simple(1, &length, nullptr);
  hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(dcpl, 1, &length);
  H5Pset_fletcher32(dcpl);
  hid_t dataset = H5Dcreate2(file, "d", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  std::vector<unsigned char> values(length);
  for (hsize_t i = 0; i < length; ++i) values[i] = static_cast<unsigned char>(i * 37 + 11);
  H5Dwrite(dataset, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
  hsize_t offset = 0;
  hsize_t stored = 0;
  H5Dget_chunk_storage_size(dataset, &offset, &stored);
  std::string bytes(stored, '\0');
  uint32_t mask = 0;
  H5Dread_chunk(dataset, H5P_DEFAULT, &offset, &mask, bytes.data());
  H5Dclose(dataset);
  H5Pclose(dcpl);
  H5Sclose(space);
  H5Fclose(file);
  return bytes;
}

TEST(Codec, Fletcher32HoldsForHdf5sSumsOnly) {
  qvtest::OpenObjects before;
  qvtest::ScratchDir dir;
  for (hsize_t length : {1000u, 999u, 1u}) {
    SCOPED_TRACE(length);
    const std::string chunk = summedChunk(dir.file("summed.h5"), length);
    ASSERT_EQ(chunk.size(), length + 4);
    std::string swapped = chunk;  // the byte order of releases before 1.6.3
    std::swap(swapped[length], swapped[length + 1]);
    std::swap(swapped[length + 2], swapped[length + 3]);
    std::string spoiled = chunk;
    spoiled[length / 2] ^= 0x40;
    struct Case {
      const char* name;
      const std::string& bytes;
      bool holds;
    } cases[] = {{"as written", chunk, true}, {"sum byte-swapped", swapped, true},
                 {"a value changed", spoiled, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(qv::codec::fletcher32Holds(c.bytes.data(), c.bytes.size()), c.holds);
    }
  }
  EXPECT_FALSE(qv::codec::fletcher32Holds("abc", 3));
  EXPECT_TRUE(before.same());
}

}  // namespace
