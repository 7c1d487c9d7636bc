/*
 * Points descriptors 1 and 2 at two scratch files while body runs, then restores them and returns
 * the files' bytes. The inner block in capture has to end before the files are read, because the
 * Redirect destructors flush what stdio still buffers.
 */
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/scratch.h"

namespace qvtest {

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Redirect {
 public:
  Redirect(int fd, const std::string& path) : fd_(fd) {
    // Sends text buffered earlier to the old target, so that it does not end up in the capture.
    std::fflush(nullptr);
    saved_ = dup(fd);
    FILE* target = std::fopen(path.c_str(), "wb");
    dup2(fileno(target), fd);
    std::fclose(target);
  }
  ~Redirect() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};
}  // namespace

Captured capture(const std::function<void()>& body) {
  ScratchDir dir("capture");
  const std::string outPath = dir.path() + "/out";
  const std::string errPath = dir.path() + "/err";
  {
    Redirect out(1, outPath);
    Redirect err(2, errPath);
    body();
  }
  return Captured{slurp(outPath), slurp(errPath)};
}

std::string captureStderr(const std::function<void()>& body) { return capture(body).err; }
std::string captureStdout(const std::function<void()>& body) { return capture(body).out; }

}  // namespace qvtest
