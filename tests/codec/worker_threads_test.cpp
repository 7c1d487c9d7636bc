// The worker count follows the processors the process may use: its affinity
// mask as it is now, within its control groups' CPU quota (a table of
// /proc/self/cgroup and cpu.max files), unless the caller chose a count.
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/processors.h"

namespace {

namespace fs = std::filesystem;

// Runs body in a forked child, so that the affinity mask it sets stays
// there, and returns the child's exit status (body's result).
template <typename Body>
int inChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps only the first two CPUs of the calling thread's mask; false when it
// has fewer.
bool keepTwoCpus() {
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return false;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  }
  return sched_setaffinity(0, sizeof two, &two) == 0;
}

TEST(WorkerThreads, FollowTheAffinityMask) {
  if (qv::codec::processorsAllowed() < 2) GTEST_SKIP() << "fewer than 2 processors allowed here";
  const int status = inChild([] {
    unsetenv("OMP_NUM_THREADS");
    if (!keepTwoCpus()) return 100;
    return qv::codec::workerThreads();
  });
  EXPECT_EQ(status, 2);
}

TEST(WorkerThreads, KeepTheCountTheCallerChose) {
  if (qv::codec::processorsAllowed() < 2) GTEST_SKIP() << "fewer than 2 processors allowed here";
  const int status = inChild([] {
    if (!keepTwoCpus()) return 100;
    omp_set_num_threads(5);
    return qv::codec::workerThreads();
  });
  EXPECT_EQ(status, 5);
}

// A made tree of control group files, removed at the end.
class ControlGroupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qv-cgroup-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  int quota() {
    return qv::codec::cpusInControlGroupQuota((root_ / "cgroup").string(),
                                              (root_ / "mounts").string());
  }

  fs::path root_;
};

struct QuotaCase {
  const char* what;
  const char* groupList;
  std::vector<std::pair<const char*, const char*>> files;
  int cpus;
};

TEST_F(ControlGroupFiles, QuotaInWholeCpus) {
  const std::vector<QuotaCase> cases{
      {"version 2, no quota", "0::/job\n", {{"mounts/job/cpu.max", "max 100000\n"}}, 0},
      {"version 2, two CPUs", "0::/job\n", {{"mounts/job/cpu.max", "200000 100000\n"}}, 2},
      {"version 2, a share rounded up", "0::/job\n", {{"mounts/job/cpu.max", "150000 100000\n"}}, 2},
      {"version 2, below one CPU", "0::/job\n", {{"mounts/job/cpu.max", "20000 100000\n"}}, 1},
      {"version 2, a tighter parent",
       "0::/slice/job\n",
       {{"mounts/slice/cpu.max", "300000 100000\n"}, {"mounts/slice/job/cpu.max", "max 100000\n"}},
       3},
      {"version 2, no cpu controller", "0::/job\n", {}, 0},
      {"version 1, cfs quota",
       "5:memory:/job\n4:cpu,cpuacct:/job\n",
       {{"mounts/cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n"},
        {"mounts/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       4},
      {"version 1, no quota",
       "4:cpu,cpuacct:/job\n",
       {{"mounts/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
        {"mounts/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"no list", nullptr, {}, 0},
  };
  for (const QuotaCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (c.groupList != nullptr) write("cgroup", c.groupList);
    for (const auto& [path, text] : c.files) write(path, text);
    EXPECT_EQ(quota(), c.cpus);
  }
}

}  // namespace
