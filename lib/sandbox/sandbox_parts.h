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

// The whole number the environment variable of that name holds, if it
// holds one.
std::optional<std::uint64_t> wholeNumberSetting(const char* name);

// The CPU seconds the child reading inputFile may use: QV_CPU_LIMIT when it
// holds a whole number (0: no limit), else a base of a minute and four
// seconds for each started MiB of the file, so that a large legitimate read
// is never stopped while a loop on a small crafted file ends in a minute.
std::optional<std::uint64_t> cpuSecondsFor(const std::string& inputFile);

// The CPU-time limit of seconds (SIGXCPU then, and SIGKILL a little later
// if that is ignored), or the lower one already in force.
struct rlimit loweredCpuLimit(std::uint64_t seconds);
// The seconds of the clock the child may run, which the parent counts:
// QV_TIME_LIMIT when it holds a whole number (0: no limit), else ten times
// the CPU-time limit (none without one).
std::optional<std::uint64_t> wallSecondsFor(const std::optional<struct rlimit>& cpuLimit);

// Puts limit in force for this process.
bool limitCpuTime(const struct rlimit& limit, std::string* why);

// Whether this build has the memory limit (builds for the sanitizers and
// for fuzzing, whose runtimes map vast shadow memory, leave it out).
bool memoryLimitBuiltIn();

// The MiB of data the child may hold: QV_MEMORY_LIMIT when it holds a
// whole number (0: no limit), else half the machine's memory; none when
// the build has no limit.
std::optional<std::uint64_t> memoryLimitMiB();

// Puts that limit in force for this process (RLIMIT_DATA), or the lower
// one already in force.
bool limitMemory(std::uint64_t mebibytes, std::string* why);

// Before the fork: from now on an allocation the system refuses, in this
// process or a child made after, is noted where the parent can see it.
bool watchAllocations();
// Whether an allocation was refused since watchAllocations.
bool allocationRefused();
// Notes a refused allocation (the allocator's wrappers call it).
void noteRefusedAllocation();

// Sets no-new-privileges, which the two restrictions below need.
bool forbidNewPrivileges(std::string* why);

// Landlock: no file may be written, made, truncated, removed or renamed by
// name (what was open before stays so).
bool restrictFileWrites(std::string* why);

// Landlock: no file may be read but those beneath the input file's
// directory (the one it was named in, and the one of the file it leads
// to), the system's libraries, HDF5's plugin directories and the few files
// the runtime reads; and, where the kernel can (Landlock 6), no signal may
// reach a process, nor a connection an abstract socket, outside the child.
bool restrictFileReads(const std::string& inputFile, std::string* why);

// Whether the user has let a dataset's values come from anywhere
// (QV_FOREIGN_DATA=allow).
bool foreignDataAllowed();

// A second Landlock layer, once the library is started (and under the
// system-call filter): no file may be read but the input file itself, the
// sources (each by name, as scoutSources found them; none for work that
// reads no values), and the system's places above (nothing more is kept
// when QV_FOREIGN_DATA=allow).
bool restrictReadsToSources(const std::string& inputFile, const std::vector<std::string>& sources,
                            std::string* why);

// The limits a scout runs under, as the reading child's.
struct ScoutLimits {
  std::optional<struct rlimit> cpu;
  std::uint64_t memoryMiB = 0;  // 0: none
  std::optional<std::uint64_t> seconds;  // of the clock; none: no limit
};

// Whether the foreign-data check could accept name as a source of
// inputFile's values: a regular file named by its real path, in the
// directory inputFile was named in or the one of the file it leads to, or
// below, and not in /proc. What a scout names is taken only then.
bool mayBeSourceOf(const std::string& inputFile, const std::string& name);

// In the parent, before the outputs are made: the real paths of the files
// outside inputFile that the foreign-data check accepts as its datasets'
// sources, found by a scout (a process sandboxed as the reading child is,
// under the first layer on reading above, holding no output) and each
// checked here against what that check allows (mayBeSourceOf). None when a scout
// fails, when Landlock is missing or QV_FOREIGN_DATA=allow (nothing is
// kept to them then).
std::vector<std::string> scoutSources(const std::string& inputFile, const ScoutLimits& limits);

// Whether scoutSources would start a scout: Landlock is there to keep a
// reader to the sources, and QV_FOREIGN_DATA=allow is not set.
bool scoutWanted();

// A mark shared with a reading child started before the sources were
// scouted (and so kept to the input file alone): the child sets it, and
// ends, when its work meets a dataset whose values may come from other
// files, so that the parent scouts and starts the work again.
class SourcesMetMark {
 public:
  SourcesMetMark();
  ~SourcesMetMark();
  SourcesMetMark(const SourcesMetMark&) = delete;
  SourcesMetMark& operator=(const SourcesMetMark&) = delete;
  // Whether the shared page could be made (if not, the sources are scouted
  // first).
  bool usable() const { return page_ != nullptr; }
  // In the child, before its work: such a dataset sets the mark and ends
  // the child.
  void watchInChild();
  // In the parent, once the child has ended.
  bool met() const { return page_ != nullptr && *page_ != 0; }

 private:
  volatile unsigned char* page_ = nullptr;
};

// Whether this build has the system-call filter (builds for the sanitizers
// and for fuzzing leave it out).
bool syscallFilterBuiltIn();

// The seccomp filter, an allow-list: a process that asks for a new program,
// a socket, another process, ptrace, process_vm_*, io_uring, mount,
// modules, reboot, kexec, keyrings, bpf or perf events is killed (SIGSYS);
// the calls a reader needs, threads among them, are allowed (signals and
// limits only for the process itself, terminal requests only those that
// ask what a stream is); every other call fails with EPERM. clone3 fails
// with ENOSYS so that the C library falls back to clone.
bool installSyscallFilter(std::string* why);

}  // namespace qvsandbox

#endif
