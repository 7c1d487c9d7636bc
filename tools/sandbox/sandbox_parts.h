// The pieces of the child's sandbox. Each returns true when it is in
// place, or false with *why saying why the system refused it.
#ifndef QV_TOOLS_SANDBOX_PARTS_H
#define QV_TOOLS_SANDBOX_PARTS_H

#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvsandbox {

// The CPU seconds the child reading inputFile may use: QV_CPU_LIMIT when it
// holds a whole number (0: no limit), else a base of a minute and four
// seconds for each started MiB of the file, so that a large legitimate read
// is never stopped while a loop on a small crafted file ends in a minute.
std::optional<std::uint64_t> cpuSecondsFor(const std::string& inputFile);

// The CPU-time limit of seconds (SIGXCPU then, and SIGKILL a little later
// if that is ignored), or the lower one already in force.
struct rlimit loweredCpuLimit(std::uint64_t seconds);
// Puts limit in force for this process.
bool limitCpuTime(const struct rlimit& limit, std::string* why);

// Sets no-new-privileges, which the two restrictions below need.
bool forbidNewPrivileges(std::string* why);

// Landlock: no file may be written, made, truncated, removed or renamed
// except regular files in writableDirectory and below it; /dev/null and
// /dev/full (an output linked to one of them) stay writable when there is
// such a directory.
// The same rights hold in each directory of linkedPlaces; a device or pipe
// there may be written in place.
bool restrictFileWrites(const std::optional<std::string>& writableDirectory,
                        const std::vector<std::string>& linkedPlaces, std::string* why);

// Whether this build has the system-call filter (builds for the sanitizers
// and for fuzzing leave it out).
bool syscallFilterBuiltIn();

// The seccomp filter: a process that asks for a new program, a socket,
// another process, ptrace, process_vm_*, io_uring, mount, modules, reboot,
// kexec, keyrings, bpf or perf events is killed (SIGSYS); threads stay
// allowed, and clone3 fails with ENOSYS so that the C library falls back to
// clone.
bool installSyscallFilter(std::string* why);

}  // namespace qvsandbox

#endif
