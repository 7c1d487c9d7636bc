/* A library of the tests, loaded with LD_PRELOAD, that makes HDF5 end a
   process with SIGSEGV where it opens a group, as a damaged part of a file
   may make it do.

   Environment:
     QV_CRASH_GROUP   H5Gopen2 of a group whose name is this text raises
                      SIGSEGV; every other call goes straight through.
     QV_CRASH_WHERE   "workers": only in a process that is not a child of
                      the program started (qvshow's workers are sealed
                      children of a process of their own, the child that
                      lists is the program's own); "listing": only in the
                      others; otherwise in every process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int64_t hid_t;  // as HDF5 1.10 and later define it

hid_t H5Gopen2(hid_t location, const char* name, hid_t access);

/* The process the program started as: every process it makes inherits
   this. */
static pid_t started;

__attribute__((constructor)) static void noteStart(void) { started = getpid(); }

/* A worker's sealed child is the program's grandchild. */
static int inWorker(void) { return getpid() != started && getppid() != started; }

hid_t H5Gopen2(hid_t location, const char* name, hid_t access) {
  const char* group = getenv("QV_CRASH_GROUP");
  const char* where = getenv("QV_CRASH_WHERE");
  int here = 1;
  if (where != NULL && strcmp(where, "workers") == 0) here = inWorker();
  if (where != NULL && strcmp(where, "listing") == 0) here = !inWorker();
  if (group != NULL && name != NULL && strcmp(name, group) == 0 && here) {
    raise(SIGSEGV);
  }
  hid_t (*next)(hid_t, const char*, hid_t) = NULL;
  void* found = dlsym(RTLD_NEXT, "H5Gopen2");
  memcpy(&next, &found, sizeof next);  // POSIX's way from an object pointer to a function
  return next(location, name, access);
}
