/* A library of the tests, loaded with LD_PRELOAD, that makes HDF5 end the
   process with SIGSEGV on a file, as a damaged file may make it do: whether
   a bad access inside HDF5 ends in a signal depends on the heap's layout,
   so the tests make that ending happen here rather than hope for it.

   Environment:
     QV_CRASH_NAME  H5Fopen of a file whose name holds this text raises
                    SIGSEGV; every other call goes straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef int64_t hid_t;  // as HDF5 1.10 and later define it

hid_t H5Fopen(const char* name, unsigned flags, hid_t access);

hid_t H5Fopen(const char* name, unsigned flags, hid_t access) {
  const char* mark = getenv("QV_CRASH_NAME");
  if (mark != NULL && *mark != '\0' && name != NULL && strstr(name, mark) != NULL) {
    raise(SIGSEGV);
  }
  hid_t (*next)(const char*, unsigned, hid_t) = NULL;
  void* found = dlsym(RTLD_NEXT, "H5Fopen");
  memcpy(&next, &found, sizeof next);  // POSIX's way from an object pointer to a function
  return next(name, flags, access);
}
