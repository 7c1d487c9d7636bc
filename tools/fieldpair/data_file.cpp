// The data file of a pair: its length checked against the info file, then
// read whole.
#include "fieldpair/fieldpair.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace fieldpair {

bool isDirectory(std::FILE* stream) {
  struct stat status;
  return fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
}

bool checkDataLength(std::FILE* data, std::uint64_t expected) {
  long long length = -1;
  if (fseeko(data, 0, SEEK_END) == 0) length = static_cast<long long>(ftello(data));
  if (length < 0 || static_cast<std::uint64_t>(length) != expected) {
    std::fprintf(stderr, "Data files size is %lld, but according to the info file, it should be %llu\n",
                 length, static_cast<unsigned long long>(expected));
    return false;
  }
  return true;
}

DataBuffer readData(std::FILE* data, std::uint64_t length) {
  // One byte at least, so that an empty field still has a buffer.
  DataBuffer buffer(static_cast<char*>(std::malloc(length > 0 ? length : 1)));
  if (!buffer) {
    std::fprintf(stderr, "Failed to allocate enough memory for databuffer\n");
    return nullptr;
  }
  if (fseeko(data, 0, SEEK_SET) != 0 ||
      (length > 0 && std::fread(buffer.get(), 1, length, data) != length)) {
    std::fprintf(stderr, "Failed to read data\n");
    return nullptr;
  }
  return buffer;
}

}  // namespace fieldpair
