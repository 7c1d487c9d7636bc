#include "sandbox/child_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "leftout/listed_name.h"

namespace qvsandbox {

namespace {

constexpr int kWatchMilliseconds = 100;

void closeEnd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Writes all of text to fd: 0, or the error that stopped it.
int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Appends what the pipe holds now to *bytes; false once it is at its end
// or fails.
bool drain(int fd, std::string* bytes) {
  for (;;) {
    char buffer[16384];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes->append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// A broken pipe of the parent's shows as EPIPE while the relay runs, so that
// the parent lives to put the child's end of it down.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &program_);
  }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &program_, nullptr); }

 private:
  struct sigaction program_;
};

}  // namespace

ChildStreams::~ChildStreams() {
  for (int i = 0; i < 2; ++i) {
    closeEnd(&read_[i]);
    closeEnd(&write_[i]);
  }
}

bool ChildStreams::open() {
  for (int i = 0; i < 2; ++i) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_[i] = ends[0];
    write_[i] = ends[1];
    fcntl(read_[i], F_SETFL, O_NONBLOCK);
  }
  return true;
}

void ChildStreams::useInChild() {
  for (int i = 0; i < 2; ++i) {
    closeEnd(&read_[i]);
    dup2(write_[i], STDOUT_FILENO + i);
    closeEnd(&write_[i]);
  }
}

void ChildStreams::relay(const std::function<void()>& watch) {
  PipeSignalIgnored pipeSignal;
  std::string pending[2];
  for (int i = 0; i < 2; ++i) closeEnd(&write_[i]);
  while (read_[0] >= 0 || read_[1] >= 0) {
    struct pollfd ends[2];
    for (int i = 0; i < 2; ++i) ends[i] = {read_[i], POLLIN, 0};
    int ready = poll(ends, 2, kWatchMilliseconds);
    watch();
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    // Standard error as it is now, then all of standard output, which the
    // child wrote before that: the output keeps its place before the
    // notes that follow it.
    bool open[2];
    for (int i : {1, 0}) open[i] = read_[i] >= 0 && drain(read_[i], &pending[i]);
    for (int i = 0; i < 2; ++i) {
      if (read_[i] < 0) continue;
      std::string text;
      pending[i].erase(0, qvtools::appendStreamText(&text, pending[i].data(), pending[i].size(), !open[i]));
      int error = writeError_[i] != 0 ? 0 : writeAll(STDOUT_FILENO + i, text);
      // A reader gone closes the child's pipe too, so that the child meets
      // it as it would have; other errors are kept for the parent to say.
      if (error == EPIPE) open[i] = false;
      if (error != 0 && writeError_[i] == 0) writeError_[i] = error;
      if (!open[i]) closeEnd(&read_[i]);
    }
  }
}

int ChildStreams::outputError() const { return writeError_[0] == EPIPE ? 0 : writeError_[0]; }

}  // namespace qvsandbox
