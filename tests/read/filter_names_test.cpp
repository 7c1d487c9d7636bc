// The names of the common filters, and which of them can be undone here:
// those the codec decodes whatever plugins there are, and HDF5's own.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "read/read.h"

namespace {

TEST(FilterNames, CommonIdsHaveHdf5sRegisteredNames) {
  struct Case {
    int id;
    const char* name;
    int decodable;
  } cases[] = {
      {1, "deflate", 1},       {2, "shuffle", 1},   {3, "fletcher32", 1}, {4, "szip", 1},
      {5, "nbit", 1},          {6, "scaleoffset", 1}, {307, "bzip2", 1},  {32000, "lzf", 1},
      {32001, "blosc", 1},     {32004, "lz4", 1},   {32008, "bitshuffle", 1},
      {32015, "zstd", 1},      {32013, "zfp", -1},  {32017, "sz", -1},    {32026, "blosc2", -1},
      {40000, nullptr, 0},     {0, nullptr, 0},
  };
  initialiseLibrary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(filterName(c.id), nullptr);
    } else {
      EXPECT_STREQ(filterName(c.id), c.name);
    }
    // -1: as HDF5 finds a plugin for it on this machine.
    const int expected = c.decodable >= 0 ? c.decodable : (H5Zfilter_avail(c.id) > 0 ? 1 : 0);
    EXPECT_EQ(filterDecodable(c.id), expected);
  }
}

}  // namespace
