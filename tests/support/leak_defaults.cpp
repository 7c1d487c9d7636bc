// The leak checker's defaults for the test programs of a sanitizer build.
//
// The worker threads of OpenMP's pool live until the process ends, and
// glibc keeps, for each thread that made a thread_local object, a small
// list of the destructors to run when it exits. Threads still in the pool
// at the end never run them, and the leak checker then finds those list
// nodes unreachable: glibc's own bookkeeping, not memory the code lost.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:__cxa_thread_atexit_impl\n";
}
