// The write-back thread: once a range has been written it brings the file
// to the disk (fdatasync: the range written back and the disk's own cache
// flushed) while the writer goes on with the next range. A write-back of
// the range alone (sync_file_range) would leave the disk's cache to the
// flush before the rename, which then waits for all of it at the end.
#include "atomic_output/write_back.h"

#include <unistd.h>

#include <cerrno>

namespace qvtools {

namespace {

// A file shorter than this is left to the flush before the rename, which
// brings it to the disk in about the time a thread takes to start.
constexpr off_t kThreadFromBytes = off_t{1} << 20;

}  // namespace

WriteBack::WriteBack(int descriptor) : descriptor_(descriptor) {}

WriteBack::~WriteBack() { finish(); }

void WriteBack::written(off_t end) {
  if (descriptor_ < 0) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (end > written_) written_ = end;
  }
  // Only the writer calls this and finish, so the thread is started once.
  if (!thread_.joinable()) {
    if (end >= kThreadFromBytes) thread_ = std::thread([this] { run(); });
    return;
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
    const off_t to = written_;
    hold.unlock();
    // Everything written so far, whatever came in while the last one ran.
    const int status = fdatasync(descriptor_);
    const int reason = status == 0 ? 0 : errno;
    hold.lock();
    if (reason == EINTR) continue;
    done = to;
    // A file that cannot be synchronised (EINVAL: a special file) is left
    // to the flush before the rename. Any other error is the disk's, and
    // the output is not to be put in place.
    if (reason == EINVAL) return;
    if (reason != 0 && error_ == 0) error_ = reason;
  }
}

}  // namespace qvtools
