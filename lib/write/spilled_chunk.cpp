// A deflated chunk kept in an unnamed temporary file beside its dataset's
// file, so that memory holds none of it, and stored where HDF5 places it.
#include "write/spilled_chunk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "write/write_failure.h"

namespace qv {

namespace {

// The bytes copied from the temporary file to the chunk's place at once.
constexpr std::size_t kCopyPiece = std::size_t{4} << 20;

// The directory of the file dataset is in, as HDF5 was given its name.
std::string directoryOf(hid_t dataset) {
  const ssize_t length = H5Fget_name(dataset, nullptr, 0);
  if (length <= 0) return std::string();
  std::string name(static_cast<std::size_t>(length) + 1, '\0');
  if (H5Fget_name(dataset, &name[0], name.size()) != length) return std::string();
  name.resize(static_cast<std::size_t>(length));
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// A new temporary file in directory that has no name (or loses it at
// once, where the file system cannot make one without), so that nothing
// of it can be left behind; -1 with errno otherwise.
int unnamedFileIn(const std::string& directory) {
  int made = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (made >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return made;
  std::string name = directory + "/.qvcore-chunk-XXXXXX";
  made = mkostemp(&name[0], O_CLOEXEC);
  if (made >= 0) unlink(name.c_str());
  return made;
}

// Moves size bytes between bytes and the descriptor at offset at, in as
// many calls as it takes; false with errno set when one fails.
bool transferAll(int descriptor, unsigned char* bytes, std::size_t size, off_t at, bool reading) {
  while (size > 0) {
    const ssize_t done =
        reading ? pread(descriptor, bytes, size, at) : pwrite(descriptor, bytes, size, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

bool writeAll(int descriptor, const unsigned char* bytes, std::size_t size, off_t at) {
  return transferAll(descriptor, const_cast<unsigned char*>(bytes), size, at, false);
}

bool readAll(int descriptor, unsigned char* bytes, std::size_t size, off_t at) {
  return transferAll(descriptor, bytes, size, at, true);
}

// size bytes of zeros that take no memory: anonymous pages never written,
// which the kernel maps to its one zero page as they are read.
class UntouchedZeros {
 public:
  explicit UntouchedZeros(std::size_t size) : size_(size) {
    void* mapped =
        mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    bytes_ = mapped == MAP_FAILED ? nullptr : mapped;
  }
  ~UntouchedZeros() {
    if (bytes_ != nullptr) munmap(bytes_, size_);
  }
  UntouchedZeros(const UntouchedZeros&) = delete;
  UntouchedZeros& operator=(const UntouchedZeros&) = delete;
  const void* bytes() const { return bytes_; }

 private:
  std::size_t size_;
  void* bytes_ = nullptr;
};

// Whether the addresses HDF5 gives in object's file count from its start.
bool withoutUserBlock(hid_t object) {
  Handle file = fileHandle(H5Iget_file_id(object));
  Handle fcpl = plistHandle(file ? H5Fget_create_plist(file.get()) : -1);
  hsize_t userBlock = 0;
  return fcpl && H5Pget_userblock(fcpl.get(), &userBlock) >= 0 && userBlock == 0;
}

}  // namespace

SpilledChunk::SpilledChunk(hid_t dataset) : dataset_(dataset) {
  if (!withoutUserBlock(dataset)) return;
  // A device (/dev/null) has no place of the chunk to copy to.
  struct stat file;
  const int descriptor = fileDescriptorOf(dataset);
  if (descriptor < 0 || fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode)) return;
  fileDescriptor_ = descriptor;
  const std::string directory = directoryOf(dataset);
  if (!directory.empty()) temporary_ = unnamedFileIn(directory);
}

SpilledChunk::~SpilledChunk() {
  // Its bytes were copied or given up: how its closing ends changes nothing.
  if (temporary_ >= 0) close(temporary_);
}

bool SpilledChunk::failed(int reason) {
  noteSystemFailure(reason != 0 ? reason : EIO);
  return false;
}

bool SpilledChunk::append(const unsigned char* bytes, std::size_t size) {
  if (!usable()) {
    appendReason_ = EIO;
    return false;
  }
  if (!writeAll(temporary_, bytes, size, static_cast<off_t>(size_))) {
    appendReason_ = errno != 0 ? errno : EIO;
    return false;
  }
  size_ += size;
  return true;
}

void SpilledChunk::noteFailure() const {
  noteSystemFailure(appendReason_ != 0 ? appendReason_ : EIO);
}

// The chunk's address as HDF5 confirms it: stored whole, in size_ bytes,
// no filter skipped, within what HDF5 has allotted of the file.
bool SpilledChunk::placedAt(const hsize_t* offset, haddr_t* address) {
  StoredChunk chunk;
  Handle file = fileHandle(H5Iget_file_id(dataset_));
  hsize_t allotted = 0;
  if (!storedChunkAt(dataset_, offset, &chunk) || !chunk.written || chunk.bytes != size_ ||
      chunk.filterMask != 0 || !file || H5Fget_filesize(file.get(), &allotted) < 0 ||
      chunk.address > allotted || allotted - chunk.address < size_) {
    return false;
  }
  *address = chunk.address;
  return true;
}

bool SpilledChunk::store(const hsize_t* offset) {
  if (!usable() || size_ == 0) return failed(EIO);
  {
    UntouchedZeros zeros(size_);
    if (zeros.bytes() == nullptr) return failed(ENOMEM);
    if (writeStoredChunk(dataset_, 0, offset, size_, zeros.bytes()) < 0) {
      noteWriteFailure();
      return false;
    }
  }
  haddr_t address = HADDR_UNDEF;
  if (!placedAt(offset, &address)) return failed(EIO);
  // What HDF5 still holds to write goes first, so that nothing of it can
  // land on the chunk's bytes after them.
  if (H5Fflush(dataset_, H5F_SCOPE_LOCAL) < 0) {
    noteWriteFailure();
    return false;
  }
  std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kCopyPiece]);
  if (!piece) return failed(ENOMEM);
  for (std::size_t at = 0; at < size_; at += kCopyPiece) {
    const std::size_t length = std::min(kCopyPiece, size_ - at);
    if (!readAll(temporary_, piece.get(), length, static_cast<off_t>(at)) ||
        !writeAll(fileDescriptor_, piece.get(), length, static_cast<off_t>(address + at))) {
      return failed(errno);
    }
  }
  size_ = 0;
  // The next chunk starts the temporary anew; the disk space goes now.
  if (ftruncate(temporary_, 0) != 0) return failed(errno);
  return true;
}

}  // namespace qv
