// Writes the field of a field file pair with qv::write, for the write-fault
// tests: a list of that one dataset written to OUTPUT at LEVEL. Ends with
// status 0, or 1 after the error's text on standard error; status 3 (after
// a line) when a file or object of HDF5 is still open afterwards.
// Usage: write_probe DATA ROWS COLUMNS FIELD OUTPUT LEVEL
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvcore.hpp"

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  std::ifstream data(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
  std::vector<float> values(bytes.size() / sizeof(float));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  const hsize_t rows = std::strtoull(argv[2], nullptr, 10);
  const hsize_t columns = std::strtoull(argv[3], nullptr, 10);
  initialiseLibrary();
  setDebugLevel(0);
  int status = 0;
  try {
    qv::NodeList list = qv::NodeList::create();
    list.append(qv::dataset(argv[4], values, {rows, columns}));
    qv::write(list, argv[5], std::atoi(argv[6]));
  } catch (const qv::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  ssize_t open = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
  if (open != 0) {
    std::fprintf(stderr, "%zd HDF5 objects still open\n", open);
    status = 3;
  }
  // A file whose last closing failed (its final writes, or close itself)
  // stays half released inside HDF5, which complains about it when the
  // library shuts down at exit; the verdict is given by then.
  std::fflush(nullptr);
  std::_Exit(status);
}
