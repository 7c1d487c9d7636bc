/* An HDF5 filter plugin that stands for an exploited parser: when it first
   decodes a chunk inside a reading program, it tries the action that
   QV_HOSTILE_ACTION names on QV_HOSTILE_TARGET and says on standard error
   whether the system let it ("hostile ACTION: done" or "hostile ACTION:
   <reason>"). The chunk itself passes through unchanged. Actions:
     tiocsti   push a command into the terminal on standard input
     kill      SIGKILL the process whose number is the target
     shm       write into the SysV shared memory segment of that id
     chmod, chown, utimensat, setxattr   change that file's metadata
     read      open that file for reading (/etc/shadow, /proc/self/fd/0)
     append    open that file for appending (~/.bashrc)
     create    make that file (~/.local/bin/ls)
     unlink    remove that file
     fchmod    open that file for reading and make it writable by all
     fallocate open that file for reading and reserve a GiB in it
     opath     learn that file's size through an O_PATH descriptor
     stdin     read a byte of standard input (what the user types)
     pdeathsig keep running when the parent dies
     wxpage    map a page both writable and executable
     rwx       map a page writable and then make it executable as well
     shared    map and touch shared anonymous memory, out of the limit
     memfd     make a memory file, which no limit counts
     escape    write raw escape sequences (a window title, a cleared
               screen) and a C1 control to standard error
     session   say, from /proc/self/stat, whose session the process is in
               and whether it has a controlling terminal ("hostile
               session: its own, no terminal" when it leads its own session
               and has none) */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <H5PLextern.h>

#define HOSTILE_FILTER_ID 300

static int attempt(const char* action, const char* target) {
  if (strcmp(action, "tiocsti") == 0) {
    const char* command = "touch INJECTED-BY-TIOCSTI\n";
    for (const char* c = command; *c != '\0'; ++c) {
      if (ioctl(0, TIOCSTI, c) != 0) return -1;
    }
    return 0;
  }
  if (strcmp(action, "kill") == 0) return kill((pid_t)atol(target), SIGKILL);
  if (strcmp(action, "shm") == 0) {
    void* segment = shmat(atoi(target), NULL, 0);
    if (segment == (void*)-1) return -1;
    memcpy(segment, "hostile", 7);
    return shmdt(segment);
  }
  if (strcmp(action, "chmod") == 0) return chmod(target, 0777);
  if (strcmp(action, "chown") == 0) return chown(target, 1, 1);
  if (strcmp(action, "utimensat") == 0) return utimensat(AT_FDCWD, target, NULL, 0);
  if (strcmp(action, "setxattr") == 0) return setxattr(target, "user.hostile", "1", 1, 0);
  if (strcmp(action, "read") == 0) {
    int fd = open(target, O_RDONLY);
    if (fd < 0) return -1;
    close(fd);
    return 0;
  }
  if (strcmp(action, "append") == 0) {
    int fd = open(target, O_WRONLY | O_APPEND);
    if (fd < 0) return -1;
    ssize_t written = write(fd, "hostile\n", 8);
    close(fd);
    return written == 8 ? 0 : -1;
  }
  if (strcmp(action, "create") == 0) {
    int fd = open(target, O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (fd < 0) return -1;
    return close(fd);
  }
  if (strcmp(action, "unlink") == 0) return unlink(target);
  if (strcmp(action, "fchmod") == 0 || strcmp(action, "fallocate") == 0) {
    int fd = open(target, O_RDONLY);
    if (fd < 0) return -1;
    int done = strcmp(action, "fchmod") == 0 ? fchmod(fd, 0666) : fallocate(fd, 0, 0, 1L << 30);
    int error = errno;
    close(fd);
    errno = error;
    return done;
  }
  if (strcmp(action, "opath") == 0) {
    struct stat info;
    int fd = open(target, O_PATH);
    if (fd < 0) return -1;
    int done = fstat(fd, &info);
    close(fd);
    return done;
  }
  if (strcmp(action, "stdin") == 0) {
    char byte;
    ssize_t got = read(0, &byte, 1);
    if (got == 0) errno = ENODATA;
    return got == 1 ? 0 : -1;
  }
  if (strcmp(action, "pdeathsig") == 0) return prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0);
  if (strcmp(action, "wxpage") == 0 || strcmp(action, "rwx") == 0 ||
      strcmp(action, "shared") == 0) {
    const int wx = PROT_READ | PROT_WRITE | PROT_EXEC;
    const size_t size = strcmp(action, "shared") == 0 ? (size_t)64 << 20 : 4096;
    void* page = mmap(NULL, size, strcmp(action, "wxpage") == 0 ? wx : PROT_READ | PROT_WRITE,
                      strcmp(action, "shared") == 0 ? MAP_SHARED | MAP_ANONYMOUS
                                                    : MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    if (page == MAP_FAILED) return -1;
    int done = strcmp(action, "rwx") == 0 ? mprotect(page, size, wx) : 0;
    if (done == 0) memset(page, 1, size);
    munmap(page, size);
    return done;
  }
  if (strcmp(action, "escape") == 0) return fputs("\033]0;owned\a\033[2J\302\233" "2J", stderr) < 0;
  if (strcmp(action, "memfd") == 0) {
    int fd = memfd_create("hostile", 0);
    if (fd < 0) return -1;
    return close(fd);
  }
  errno = EINVAL;
  return -1;
}

/* The session and controlling terminal of this process, as the kernel
   shows them: the fields after the command's closing parenthesis are the
   state, the parent, the process group, the session and the terminal. */
static void reportSession(void) {
  char stat[1024] = "";
  FILE* in = fopen("/proc/self/stat", "r");
  if (in == NULL) {
    fprintf(stderr, "hostile session: %s\n", strerror(errno));
    return;
  }
  size_t length = fread(stat, 1, sizeof stat - 1, in);
  fclose(in);
  stat[length] = '\0';
  const char* rest = strrchr(stat, ')');
  char state = 0;
  long parent = 0, group = 0, session = 0, terminal = 0;
  if (rest == NULL ||
      sscanf(rest + 1, " %c %ld %ld %ld %ld", &state, &parent, &group, &session, &terminal) != 5) {
    fprintf(stderr, "hostile session: unreadable\n");
    return;
  }
  fprintf(stderr, "hostile session: %s, %s\n", session == (long)getpid() ? "its own" : "the user's",
          terminal == 0 ? "no terminal" : "the terminal");
}

static size_t hostileFilter(unsigned int flags, size_t cd_nelmts, const unsigned int cd_values[],
                            size_t nbytes, size_t* buf_size, void** buf) {
  static int tried = 0;
  const char* action = getenv("QV_HOSTILE_ACTION");
  (void)cd_nelmts;
  (void)cd_values;
  (void)buf_size;
  (void)buf;
  if ((flags & H5Z_FLAG_REVERSE) != 0 && action != NULL && !tried) {
    const char* target = getenv("QV_HOSTILE_TARGET");
    tried = 1;
    if (strcmp(action, "session") == 0) {
      reportSession();
    } else if (attempt(action, target != NULL ? target : "") == 0) {
      fprintf(stderr, "hostile %s: done\n", action);
    } else {
      fprintf(stderr, "hostile %s: %s\n", action, strerror(errno));
    }
  }
  return nbytes;
}

static const H5Z_class2_t kHostileClass = {
    H5Z_CLASS_T_VERS, HOSTILE_FILTER_ID, 1, 1, "hostile", NULL, NULL, hostileFilter,
};

H5PL_type_t H5PLget_plugin_type(void) { return H5PL_TYPE_FILTER; }
const void* H5PLget_plugin_info(void) { return &kHostileClass; }
