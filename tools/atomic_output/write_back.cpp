// The write-back thread: it takes the range written since its last turn,
// starts the disk's write of it and waits for it to end (sync_file_range),
// while the writer goes on with the next range.
#include "atomic_output/write_back.h"

#include <fcntl.h>

#include <cerrno>

namespace qvtools {

WriteBack::WriteBack(int descriptor) : descriptor_(descriptor) {
  if (descriptor_ >= 0) thread_ = std::thread([this] { run(); });
}

WriteBack::~WriteBack() { finish(); }

void WriteBack::written(off_t end) {
  if (descriptor_ < 0) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (end > written_) written_ = end;
  }
  changed_.notify_one();
}

bool WriteBack::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finishing_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  if (error_ == 0) return true;
  errno = error_;
  return false;
}

void WriteBack::run() {
  off_t done = 0;  // on the disk, or left to the flush
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [&] { return written_ > done || finishing_; });
    if (written_ <= done) return;
    const off_t from = done;
    const off_t to = written_;
    hold.unlock();
    const int status = sync_file_range(descriptor_, from, to - from,
                                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                           SYNC_FILE_RANGE_WAIT_AFTER);
    const int reason = status == 0 ? 0 : errno;
    hold.lock();
    if (reason == EINTR) continue;
    done = to;
    // A file system or file that cannot: the flush before the rename does
    // it all. Any other error is the disk's, and the output is not to be
    // put in place.
    if (reason == EINVAL || reason == ESPIPE || reason == ENOSYS || reason == EPERM) return;
    if (reason != 0 && error_ == 0) error_ = reason;
  }
}

}  // namespace qvtools
