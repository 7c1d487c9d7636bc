// How many processors this process may use: the CPUs of its affinity mask,
// and no more than its control group's CPU quota allows, as nproc counts
// them under Slurm, a container or taskset.
#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "codec/processors.h"

namespace qv::codec {
namespace {

// The CPUs in the affinity mask of the calling thread; 0 when it cannot be read.
int cpusInAffinityMask() {
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count;
    if (errno != EINVAL) return 0;
  }
  return 0;
}

// The whole CPUs a quota of `quota` microseconds in each `period` allows,
// rounded up; 0 for no quota.
int cpusInQuota(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return 0;
  const double cpus = std::ceil(quota / period);
  return cpus < 1 ? 1 : cpus > 1e6 ? 0 : static_cast<int>(cpus);
}

// The smaller of two limits where 0 stands for none.
int tighter(int a, int b) { return a == 0 ? b : b == 0 ? a : (a < b ? a : b); }

// A version 2 group's cpu.max: "max 100000" or "200000 100000".
int cpusInVersion2Group(const std::string& directory) {
  std::ifstream in(directory + "/cpu.max");
  std::string quota;
  double period = 0;
  if (!(in >> quota >> period) || quota == "max") return 0;
  return cpusInQuota(std::atof(quota.c_str()), period);
}

// A version 1 group's cfs quota and period (-1 for none).
int cpusInVersion1Group(const std::string& directory) {
  std::ifstream quotaIn(directory + "/cpu.cfs_quota_us");
  std::ifstream periodIn(directory + "/cpu.cfs_period_us");
  double quota = 0;
  double period = 0;
  if (!(quotaIn >> quota) || !(periodIn >> period)) return 0;
  return cpusInQuota(quota, period);
}

// The tightest quota of a group and of every group above it, below root.
template <typename GroupLimit>
int cpusInGroupChain(const std::string& root, std::string path, GroupLimit limit) {
  int cpus = 0;
  for (;;) {
    cpus = tighter(cpus, limit(root + path));
    const std::size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos) break;
    path.erase(slash);
  }
  return cpus;
}

}  // namespace

int cpusInControlGroupQuota(const std::string& groupList, const std::string& mounts) {
  std::ifstream groups(groupList);
  std::string line;
  int cpus = 0;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      cpus = tighter(cpus, cpusInGroupChain(mounts, path, cpusInVersion2Group));
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name != "cpu") continue;
      cpus = tighter(cpus, cpusInGroupChain(mounts + "/" + controllers, path,
                                            cpusInVersion1Group));
      cpus = tighter(cpus, cpusInGroupChain(mounts + "/cpu", path, cpusInVersion1Group));
    }
  }
  return cpus;
}

namespace {

// Read once as the library loads, before a sandbox may hide /proc and /sys:
// a process's control group does not change while it runs.
const int kCpusInQuota = cpusInControlGroupQuota("/proc/self/cgroup", "/sys/fs/cgroup");

}  // namespace

int processorsAllowed() {
  const int cpus = tighter(cpusInAffinityMask(), kCpusInQuota);
  return cpus > 0 ? cpus : 1;
}

}  // namespace qv::codec
