// The child's CPU-time limit: HDF5 loops for ever on some damaged files,
// and such a run must end with a word rather than hang a script that reads
// an archive. The limit counts the CPU time of all the child's threads.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

namespace {

constexpr std::uint64_t kBaseSeconds = 60;
constexpr std::uint64_t kSecondsPerMiB = 4;
constexpr std::uint64_t kMiB = 1024 * 1024;
// The hard limit, when the soft one is ignored, ends the process for good.
constexpr std::uint64_t kGraceSeconds = 10;
// A child that sleeps uses no CPU time: it is killed after ten times its
// CPU limit in seconds of the clock.
constexpr std::uint64_t kTimesCpuLimit = 10;

}  // namespace

std::optional<std::uint64_t> cpuSecondsFor(const std::string& inputFile) {
  if (std::optional<std::uint64_t> setting = wholeNumberSetting("QV_CPU_LIMIT")) {
    if (*setting == 0) return std::nullopt;
    return setting;
  }
  struct stat info {};
  std::uint64_t mebibytes = 0;
  if (stat(inputFile.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    mebibytes = (static_cast<std::uint64_t>(info.st_size) + kMiB - 1) / kMiB;
  }
  return kBaseSeconds + kSecondsPerMiB * mebibytes;
}

struct rlimit loweredCpuLimit(std::uint64_t seconds) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) limit = {RLIM_INFINITY, RLIM_INFINITY};
  rlim_t soft = static_cast<rlim_t>(seconds);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < soft) soft = limit.rlim_cur;
  rlim_t hard = soft + kGraceSeconds;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < hard) hard = limit.rlim_max;
  if (soft > hard) soft = hard;
  return {soft, hard};
}

std::optional<std::uint64_t> wallSecondsFor(const std::optional<struct rlimit>& cpuLimit) {
  if (std::optional<std::uint64_t> setting = wholeNumberSetting("QV_TIME_LIMIT")) {
    if (*setting == 0) return std::nullopt;
    return setting;
  }
  if (!cpuLimit || cpuLimit->rlim_cur == RLIM_INFINITY) return std::nullopt;
  return kTimesCpuLimit * static_cast<std::uint64_t>(cpuLimit->rlim_cur);
}

bool limitCpuTime(const struct rlimit& limit, std::string* why) {
  if (setrlimit(RLIMIT_CPU, &limit) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

}  // namespace qvsandbox
