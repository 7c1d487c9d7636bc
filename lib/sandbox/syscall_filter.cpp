// The child's seccomp filter, an allow-list: the calls a reader of files
// needs are allowed, the calls an attack on the parser would want and a
// reader never makes kill the process (SIGSYS, "Bad system call"), and
// every other call fails with EPERM.
#include "sandbox/sandbox_parts.h"

#ifdef QV_SYSCALL_FILTER
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sched.h>
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#endif

namespace qvsandbox {

#ifndef QV_SYSCALL_FILTER

bool syscallFilterBuiltIn() { return false; }

bool installSyscallFilter(std::string*) { return false; }

#else

namespace {

// What reading files, writing the outputs the parent opened, mapping
// memory, running threads and loading HDF5's filter plugins take. Files
// are opened by name only for reading (see addMemoryAndOpenRules; Landlock
// decides which); making, renaming, removing, linking and truncating files
// by name, changing the mode, owner, times or extended attributes of any
// file (the parent gives the outputs theirs), reserving space in one, and
// SysV IPC fail.
const char* const kAllowedCalls[] = {
    // files by descriptor
    "read", "write", "readv", "writev", "pread64", "pwrite64", "preadv", "pwritev", "preadv2",
    "pwritev2", "lseek", "close", "close_range", "dup", "dup2", "dup3", "fcntl", "flock", "fstat",
    "fstatfs", "fsync", "fdatasync", "sync_file_range", "fadvise64", "ftruncate",
    "readahead", "getdents", "getdents64", "poll", "ppoll", "select", "pselect6",
    // files by name
    "stat", "lstat", "newfstatat", "statx", "statfs",
    "access", "faccessat", "faccessat2", "readlink", "readlinkat", "getcwd", "umask",
    // memory (mmap and mprotect below)
    "brk", "munmap", "mremap", "madvise", "msync", "mincore", "membarrier",
    // threads and the process itself
    "futex", "futex_waitv", "set_robust_list", "get_robust_list", "rseq", "set_tid_address",
    "arch_prctl", "exit", "exit_group", "restart_syscall", "sched_yield",
    "sched_getaffinity", "sched_getparam", "sched_getscheduler", "sched_get_priority_max",
    "sched_get_priority_min", "getcpu", "getpid", "gettid", "getppid", "getuid", "geteuid",
    "getgid", "getegid", "getgroups", "getresuid", "getresgid", "getpgrp", "getpgid", "getsid",
    "getrlimit", "getrusage", "times", "sysinfo", "uname",
    // signals of its own
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigpending", "rt_sigtimedwait",
    "rt_sigsuspend", "sigaltstack",
    // time and chance
    "nanosleep", "clock_nanosleep", "clock_gettime", "clock_getres", "gettimeofday", "time",
    "getrandom",
    // Landlock, which can only take rights away: the layer on reading by
    // name is put on once the filter is in place
    "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self",
};

// Killed outright: new programs, sockets (io_uring can open them past the
// filter), other processes, reaching into processes, and the calls that
// administer the machine.
const char* const kRefusedCalls[] = {
    "execve", "execveat",
    "socket", "socketpair", "io_uring_setup", "io_uring_enter", "io_uring_register",
    "fork", "vfork",
    "ptrace", "process_vm_readv", "process_vm_writev",
    "mount", "umount2", "pivot_root", "fsopen", "fsconfig", "fsmount", "fspick", "move_mount",
    "open_tree", "mount_setattr",
    "init_module", "finit_module", "delete_module",
    "reboot", "kexec_load", "kexec_file_load",
    "add_key", "request_key", "keyctl",
    "bpf", "perf_event_open",
};

// The terminal requests the C library makes to tell whether a stream is a
// terminal, and its size; any other (pushing input with TIOCSTI among
// them) fails.
const unsigned long kAllowedIoctls[] = {TCGETS, TIOCGWINSZ, FIONREAD};

// Releases the filter's context when the scope ends.
class FilterContext {
 public:
  FilterContext() noexcept : context_(seccomp_init(SCMP_ACT_ERRNO(EPERM))) {}
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;
  ~FilterContext() {
    if (context_ != nullptr) seccomp_release(context_);
  }
  scmp_filter_ctx get() const noexcept { return context_; }

 private:
  scmp_filter_ctx context_;
};

bool failed(int status, const char* step, std::string* why) {
  if (status == 0) return false;
  *why = std::string(step) + ": " + std::strerror(-status);
  return true;
}

// Adds action for every call of names that this system has.
template <std::size_t N>
bool addRules(scmp_filter_ctx filter, uint32_t action, const char* const (&names)[N],
              std::string* why) {
  for (const char* name : names) {
    int call = seccomp_syscall_resolve_name(name);
    // A call this system does not have needs no rule.
    if (call == __NR_SCMP_ERROR) continue;
    if (failed(seccomp_rule_add(filter, action, call, 0), name, why)) return false;
  }
  return true;
}

// Calls allowed only when their first argument is this process (or, for
// prlimit64, 0 for the caller): signals to itself, its own limits.
bool addSelfOnlyRules(scmp_filter_ctx filter, std::string* why) {
  const scmp_datum_t self = static_cast<scmp_datum_t>(getpid());
  const scmp_arg_cmp isSelf{0, SCMP_CMP_EQ, self, 0};
  const scmp_arg_cmp isCaller{0, SCMP_CMP_EQ, 0, 0};
  return !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, isSelf), "kill", why) &&
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, isSelf), "tgkill",
                 why) &&
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigqueueinfo), 1, isSelf),
                 "rt_sigqueueinfo", why) &&
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_tgsigqueueinfo), 1, isSelf),
                 "rt_tgsigqueueinfo", why) &&
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, isCaller),
                 "prlimit64", why) &&
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, isSelf),
                 "prlimit64", why) &&
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sched_setaffinity), 1, isCaller),
                 "sched_setaffinity", why);
}

bool addIoctlRules(scmp_filter_ctx filter, std::string* why) {
  for (unsigned long request : kAllowedIoctls) {
    const scmp_arg_cmp isRequest{1, SCMP_CMP_EQ, request, 0};
    if (failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, isRequest), "ioctl",
               why)) {
      return false;
    }
  }
  return true;
}

// Rules that allow call when each of its arguments, masked, equals one of
// the values given for it (every combination); other uses fail (EPERM).
struct MaskedArgument {
  unsigned index;
  scmp_datum_t mask;
  std::vector<scmp_datum_t> allowed;
};

bool allowMasked(scmp_filter_ctx filter, int call, const char* name,
                 const std::vector<MaskedArgument>& arguments, std::string* why) {
  std::vector<std::size_t> choice(arguments.size(), 0);
  for (;;) {
    std::vector<scmp_arg_cmp> comparisons;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      comparisons.push_back({arguments[i].index, SCMP_CMP_MASKED_EQ, arguments[i].mask,
                             arguments[i].allowed[choice[i]]});
    }
    if (failed(seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call,
                                      static_cast<unsigned>(comparisons.size()), comparisons.data()),
               name, why)) {
      return false;
    }
    std::size_t i = 0;
    while (i < arguments.size() && ++choice[i] == arguments[i].allowed.size()) choice[i++] = 0;
    if (i == arguments.size()) return true;
  }
}

// Memory no other process shares and no page both written and run: a
// shared anonymous mapping would escape the memory limit (which counts
// private memory only), and a page both writable and executable is where
// injected code runs. Files open by name only for reading, and not as
// O_PATH (which would let the child learn of files Landlock keeps from
// it); its outputs come open from the parent.
bool addMemoryAndOpenRules(scmp_filter_ctx filter, std::string* why) {
  const scmp_datum_t writeExec = PROT_WRITE | PROT_EXEC;
  const MaskedArgument protection{2, writeExec, {0, PROT_WRITE, PROT_EXEC}};
  const scmp_datum_t sharedAnonymous = MAP_SHARED | MAP_ANONYMOUS;
  const MaskedArgument sharing{3, sharedAnonymous, {0, MAP_SHARED, MAP_ANONYMOUS}};
  const scmp_datum_t writes = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_PATH;
  return allowMasked(filter, SCMP_SYS(mmap), "mmap", {protection, sharing}, why) &&
         allowMasked(filter, SCMP_SYS(mprotect), "mprotect", {{2, writeExec, {0, PROT_WRITE, PROT_EXEC}}},
                     why) &&
         allowMasked(filter, SCMP_SYS(open), "open", {{1, writes, {0}}}, why) &&
         allowMasked(filter, SCMP_SYS(openat), "openat", {{2, writes, {0}}}, why) &&
         // Its flags lie in memory, where a filter cannot look: the C
         // library falls back to openat.
         !failed(seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0), "openat2",
                 why) &&
         // The death signal the parent set stays; the other process
         // settings the runtime makes are allowed.
         !failed(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                  scmp_arg_cmp{0, SCMP_CMP_NE, PR_SET_PDEATHSIG, 0}),
                 "prctl", why);
}

}  // namespace

bool syscallFilterBuiltIn() { return true; }

bool installSyscallFilter(std::string* why) {
  // Level 3: the kernel can kill the whole process on a refused call.
  if (seccomp_api_get() < 3) {
    *why = "the system cannot kill a process on a refused call";
    return false;
  }
  FilterContext filter;
  if (filter.get() == nullptr) {
    *why = "cannot make a filter";
    return false;
  }
  if (!addRules(filter.get(), SCMP_ACT_ALLOW, kAllowedCalls, why) ||
      !addRules(filter.get(), SCMP_ACT_KILL_PROCESS, kRefusedCalls, why) ||
      !addSelfOnlyRules(filter.get(), why) || !addIoctlRules(filter.get(), why) ||
      !addMemoryAndOpenRules(filter.get(), why)) {
    return false;
  }
  // clone makes a thread when asked for CLONE_THREAD (its first argument
  // holds the flags), another process otherwise. clone3 passes its flags in
  // memory, which a filter cannot read: it fails as on an older kernel, and
  // the C library uses clone.
  const scmp_arg_cmp thread{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD};
  const scmp_arg_cmp noThread{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0};
  if (failed(seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, thread), "clone",
             why) ||
      failed(seccomp_rule_add(filter.get(), SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1, noThread),
             "clone", why) ||
      failed(seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0), "clone3",
             why) ||
      failed(seccomp_load(filter.get()), "loading the filter", why)) {
    return false;
  }
  return true;
}

#endif

}  // namespace qvsandbox
