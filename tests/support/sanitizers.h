// Whether the tests were built with AddressSanitizer, whose runtime must
// come first in a process: a preloaded library cannot come before it.
#ifndef QV_TESTS_SANITIZERS_H
#define QV_TESTS_SANITIZERS_H

namespace qvtest {

inline bool builtWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace qvtest

#endif
