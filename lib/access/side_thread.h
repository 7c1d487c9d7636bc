/* Internal: one job at a time on a thread of its own, beside the calling
   thread (which alone calls HDF5): a stream's writing or filling of one
   slab while the calling thread reads or writes the next. */
#ifndef QV_ACCESS_SIDE_THREAD_H
#define QV_ACCESS_SIDE_THREAD_H

#include <functional>
#include <thread>
#include <utility>

namespace qv {

class SideThread {
 public:
  SideThread() = default;
  ~SideThread() { wait(); }
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits for the job started before; false when it, or one before it,
  // returned false.
  bool wait() {
    if (thread_.joinable()) thread_.join();
    return ok_;
  }
  // Starts job once the one before has ended.
  void start(std::function<bool()> job) {
    wait();
    thread_ = std::thread([this, job = std::move(job)] { ok_ = job() && ok_; });
  }

 private:
  std::thread thread_;
  bool ok_ = true;
};

}  // namespace qv

#endif
