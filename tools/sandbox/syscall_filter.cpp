// The child's seccomp filter: every call is allowed except those a reader
// of files never needs and an attack on the parser would, which kill the
// process (SIGSYS, "Bad system call").
#include "sandbox/sandbox_parts.h"

#ifdef QV_SYSCALL_FILTER
#include <sched.h>
#include <seccomp.h>

#include <cerrno>
#include <cstring>
#endif

namespace qvsandbox {

#ifndef QV_SYSCALL_FILTER

bool syscallFilterBuiltIn() { return false; }

bool installSyscallFilter(std::string*) { return false; }

#else

namespace {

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

// Releases the filter's context when the scope ends.
class FilterContext {
 public:
  FilterContext() noexcept : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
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
  for (const char* name : kRefusedCalls) {
    int call = seccomp_syscall_resolve_name(name);
    // A call this system does not have needs no rule.
    if (call == __NR_SCMP_ERROR) continue;
    if (failed(seccomp_rule_add(filter.get(), SCMP_ACT_KILL_PROCESS, call, 0), name, why)) {
      return false;
    }
  }
  // clone makes a thread when asked for CLONE_THREAD (its first argument
  // holds the flags), another process otherwise. clone3 passes its flags in
  // memory, which a filter cannot read: it fails as on an older kernel, and
  // the C library uses clone.
  const scmp_arg_cmp noThread{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0};
  if (failed(seccomp_rule_add(filter.get(), SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1, noThread),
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
