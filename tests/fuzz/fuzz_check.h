// A check that stops a fuzz run: prints what failed and aborts, so that
// libFuzzer keeps the input as a crash.
#ifndef QV_TESTS_FUZZ_FUZZ_CHECK_H
#define QV_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

#endif
