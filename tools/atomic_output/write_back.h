// Bringing a file's bytes to the disk while it is still being written: a
// thread of its own synchronises the file as soon as the writer has handed
// a piece to the system, and waits for the disk there, so that the writer
// never waits for the disk and the flush before a rename finds little left
// to do. The thread starts once the file has 1 MiB; a smaller one is
// left to that flush.
#ifndef QV_TOOLS_ATOMIC_OUTPUT_WRITE_BACK_H
#define QV_TOOLS_ATOMIC_OUTPUT_WRITE_BACK_H

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvtools {

class WriteBack {
 public:
  // For the file open as descriptor, written from its start on; -1 for
  // none (then nothing is done).
  explicit WriteBack(int descriptor);
  // Waits as finish does.
  ~WriteBack();
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  // The bytes before end have been handed to the system (write returned).
  void written(off_t end);

  // Waits until every range handed over is on the disk. False, with errno
  // set, when bringing one to the disk failed (the error the system
  // reported for it, which a later fsync of the file may no longer report).
  bool finish();

 private:
  void run();

  int descriptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  off_t written_ = 0;  // handed to the system
  bool finishing_ = false;
  int error_ = 0;      // errno of the first failed write-back
  std::thread thread_;
};

}  // namespace qvtools

#endif
