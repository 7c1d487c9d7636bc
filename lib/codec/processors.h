// The processors this process may run on.
#ifndef QV_CODEC_PROCESSORS_H
#define QV_CODEC_PROCESSORS_H

#include <string>

namespace qv::codec {

// The whole CPUs (rounded up) that the CPU quotas of a process's control
// groups allow, each group's and those of the groups above it: groupList is
// a process's /proc/PID/cgroup, mounts where the hierarchies are mounted
// (/sys/fs/cgroup: version 2 there, version 1 in a folder named by the
// controllers). 0 where no quota applies or none can be read.
int cpusInControlGroupQuota(const std::string& groupList, const std::string& mounts);

// The CPUs of the calling thread's affinity mask, no more than the whole
// CPUs its control groups' CPU quota allows (cgroup version 2's cpu.max or
// version 1's cfs quota, rounded up): what nproc counts under taskset,
// Slurm or a container. At least 1.
int processorsAllowed();

}  // namespace qv::codec

#endif
