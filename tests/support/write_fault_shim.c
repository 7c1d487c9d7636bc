/* A library of the tests, loaded with LD_PRELOAD, that makes one of the
   calls a program brings its output to the disk with fail, as a full disk
   or a failing device makes them fail. Counted are write, pwrite, fsync,
   fdatasync and close on descriptors of regular files open for writing
   (but for files in memory, memfd_create's, which no disk can refuse),
   fwrite, fflush and fclose on streams of such files (the C library writes
   a stream's bytes with calls of its own, out of a preloaded library's
   reach; streams in memory, open_memstream's and fmemopen's, are not
   counted), and every rename (rename, renameat, renameat2) and link (link,
   linkat); everything else passes straight through, the standard output
   and error (where a program reports) included.

   Environment:
     QV_FAULT_AT       N: the Nth counted call (from 1) fails; 0 or unset:
                       none fails, the calls are only counted.
     QV_FAULT_ERRNO    ENOSPC (the default) or EIO: what the failed call
                       sets errno to.
     QV_FAULT_CALLS    the calls counted, separated by commas (default
                       "write,pwrite,fsync,fdatasync,close,rename,link,
                       fwrite,fflush,fclose").
     QV_FAULT_NO_LINK  set: every link fails with EPERM, uncounted, as on a
                       file system without hard links (vfat, exFAT).
     QV_FAULT_COUNTER  a file that holds the count as 8 bytes in the
                       machine's order, shared by the processes of the run
                       (a parent and the child it forks count together); a
                       run with QV_FAULT_AT=0 leaves there the number of
                       calls a sweep has to reach. Unset: each process
                       counts for itself.

   A failed write, pwrite or fwrite writes nothing (fwrite and fflush mark
   the stream as in error, as the C library does); a failed close or fclose
   closes all the same, as Linux does; a failed rename renames nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum {
  kWrite = 1,
  kPwrite = 2,
  kFsync = 4,
  kFdatasync = 8,
  kClose = 16,
  kRename = 32,
  kFwrite = 64,
  kFflush = 128,
  kFclose = 256,
  kLink = 512
};

static uint64_t failAt;
static int failErrno = ENOSPC;
static unsigned counted = kWrite | kPwrite | kFsync | kFdatasync | kClose | kRename | kLink |
                          kFwrite | kFflush | kFclose;
static int noLinks;
static uint64_t ownCount;
static uint64_t* count = &ownCount;

static unsigned callsNamed(const char* text) {
  static const struct {
    const char* name;
    unsigned bit;
  } kNames[] = {{"write", kWrite}, {"pwrite", kPwrite}, {"fsync", kFsync},
                {"fdatasync", kFdatasync}, {"close", kClose}, {"rename", kRename},
                {"link", kLink},     {"fwrite", kFwrite}, {"fflush", kFflush},
                {"fclose", kFclose}};
  unsigned calls = 0;
  while (*text != '\0') {
    size_t length = strcspn(text, ",");
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
      if (strlen(kNames[i].name) == length && strncmp(text, kNames[i].name, length) == 0) {
        calls |= kNames[i].bit;
      }
    }
    text += length;
    if (*text == ',') ++text;
  }
  return calls;
}

/* At load time, before any sandbox the program puts itself in. */
__attribute__((constructor)) static void readSettings(void) {
  const char* at = getenv("QV_FAULT_AT");
  if (at != NULL) failAt = strtoull(at, NULL, 10);
  const char* error = getenv("QV_FAULT_ERRNO");
  if (error != NULL && strcmp(error, "EIO") == 0) failErrno = EIO;
  noLinks = getenv("QV_FAULT_NO_LINK") != NULL;
  const char* calls = getenv("QV_FAULT_CALLS");
  if (calls != NULL) counted = callsNamed(calls);
  const char* counter = getenv("QV_FAULT_COUNTER");
  if (counter == NULL) return;
  int fd = (int)syscall(SYS_openat, AT_FDCWD, counter, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (syscall(SYS_ftruncate, fd, (long)sizeof(uint64_t)) == 0) {
    void* shared = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (shared != MAP_FAILED) count = (uint64_t*)shared;
  }
  syscall(SYS_close, fd);
}

/* Whether fd is a file in memory (memfd_create's), which no disk can
   refuse. */
static int inMemory(int fd) {
  static const char kMemory[] = "/memfd:";
  char link[32];
  char target[sizeof kMemory];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long length = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
  return length == (long)sizeof kMemory - 1 && memcmp(target, kMemory, sizeof kMemory - 1) == 0;
}

/* Whether fd is a regular file open for writing, other than the standard
   output and error and files in memory. */
static int writtenFile(int fd) {
  struct stat status;
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) return 0;
  int flags = (int)syscall(SYS_fcntl, fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return 0;
  return syscall(SYS_fstat, fd, &status) == 0 && S_ISREG(status.st_mode) && !inMemory(fd);
}

/* Counts the call when it is one of those counted; true when it is the one
   to fail. */
static int failsNow(unsigned call, int fd) {
  if ((counted & call) == 0) return 0;
  if (fd >= 0 && !writtenFile(fd)) return 0;
  uint64_t number = __atomic_add_fetch(count, 1, __ATOMIC_SEQ_CST);
  return failAt != 0 && number == failAt;
}

/* The C library's function of that name (stored through a void* since ISO C
   has no conversion from object to function pointers). */
static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

ssize_t write(int fd, const void* bytes, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) *(void**)&real = next("write");
  if (failsNow(kWrite, fd)) {
    errno = failErrno;
    return -1;
  }
  return real(fd, bytes, size);
}

static ssize_t pwriteAs(const char* name, int fd, const void* bytes, size_t size, off_t offset) {
  ssize_t (*real)(int, const void*, size_t, off_t);
  *(void**)&real = next(name);
  if (failsNow(kPwrite, fd)) {
    errno = failErrno;
    return -1;
  }
  return real(fd, bytes, size, offset);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  return pwriteAs("pwrite", fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
  return pwriteAs("pwrite64", fd, bytes, size, offset);
}

static int syncAs(const char* name, unsigned call, int fd) {
  int (*real)(int);
  *(void**)&real = next(name);
  if (failsNow(call, fd)) {
    errno = failErrno;
    return -1;
  }
  return real(fd);
}

int fsync(int fd) { return syncAs("fsync", kFsync, fd); }

int fdatasync(int fd) { return syncAs("fdatasync", kFdatasync, fd); }

int close(int fd) {
  static int (*real)(int);
  if (real == NULL) *(void**)&real = next("close");
  int fails = failsNow(kClose, fd);
  int result = real(fd);
  if (!fails) return result;
  errno = failErrno;
  return -1;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) *(void**)&real = next("rename");
  if (failsNow(kRename, -1)) {
    errno = failErrno;
    return -1;
  }
  return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (real == NULL) *(void**)&real = next("renameat");
  if (failsNow(kRename, -1)) {
    errno = failErrno;
    return -1;
  }
  return real(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (real == NULL) *(void**)&real = next("renameat2");
  if (failsNow(kRename, -1)) {
    errno = failErrno;
    return -1;
  }
  return real(fromDirectory, from, toDirectory, to, flags);
}

/* Whether a link is refused or fails now. */
static int linkFails(void) {
  if (noLinks) {
    errno = EPERM;
    return 1;
  }
  if (failsNow(kLink, -1)) {
    errno = failErrno;
    return 1;
  }
  return 0;
}

int link(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) *(void**)&real = next("link");
  return linkFails() ? -1 : real(from, to);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (real == NULL) *(void**)&real = next("linkat");
  return linkFails() ? -1 : real(fromDirectory, from, toDirectory, to, flags);
}

/* The C library's mark of a stream in error (glibc's _IO_ERR_SEEN), which
   ferror reports. */
static void markInError(FILE* stream) { stream->_flags |= 0x20; }

/* Whether a call on the stream counts: a stream without a descriptor
   (open_memstream's, fmemopen's) writes to memory, which no disk can
   refuse. */
static int streamFails(unsigned call, FILE* stream) {
  int fd = fileno(stream);
  return fd >= 0 && failsNow(call, fd);
}

size_t fwrite(const void* bytes, size_t size, size_t items, FILE* stream) {
  static size_t (*real)(const void*, size_t, size_t, FILE*);
  if (real == NULL) *(void**)&real = next("fwrite");
  if (size != 0 && items != 0 && streamFails(kFwrite, stream)) {
    markInError(stream);
    errno = failErrno;
    return 0;
  }
  return real(bytes, size, items, stream);
}

int fflush(FILE* stream) {
  static int (*real)(FILE*);
  if (real == NULL) *(void**)&real = next("fflush");
  if (stream != NULL && streamFails(kFflush, stream)) {
    markInError(stream);
    errno = failErrno;
    return EOF;
  }
  return real(stream);
}

int fclose(FILE* stream) {
  static int (*real)(FILE*);
  if (real == NULL) *(void**)&real = next("fclose");
  int fails = streamFails(kFclose, stream);
  int result = real(stream);
  if (!fails) return result;
  errno = failErrno;
  return EOF;
}
