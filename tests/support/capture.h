// Captures what a piece of code writes to standard output or standard error.
#ifndef QV_TESTS_CAPTURE_H
#define QV_TESTS_CAPTURE_H

#include <functional>
#include <string>

namespace qvtest {

struct Captured {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs body with file descriptors 1 and 2 redirected, and returns both texts.
Captured capture(const std::function<void()>& body);

// Shorthands for the text of one stream.
std::string captureStderr(const std::function<void()>& body);
std::string captureStdout(const std::function<void()>& body);

}  // namespace qvtest

#endif
