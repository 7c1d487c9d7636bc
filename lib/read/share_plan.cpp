#include "read/share_plan.h"

#include <algorithm>
#include <cstdlib>

#include "access/handle.h"

namespace qv {
namespace {

// Groups of the start group whose sizes stand for all of them.
constexpr hsize_t kSampledMembers = 16;

// The objects below the start group: its members, and for each of them
// as many as the sampled members hold on average (datasets hold none),
// counted twice for the attributes that objects mostly carry.
hsize_t estimatedObjects(hid_t start, hsize_t members) {
  const hsize_t sampled = std::min(members, kSampledMembers);
  hsize_t below = 0;
  QuietProbe quiet;  // a member that is no group holds nothing to count
  for (hsize_t i = 0; i < sampled; ++i) {
    H5G_info_t info;
    if (H5Gget_info_by_idx(start, ".", H5_INDEX_NAME, H5_ITER_INC, i * members / sampled, &info,
                           H5P_DEFAULT) >= 0) {
      below += info.nlinks;
    }
  }
  return members + (sampled == 0 ? 0 : 2 * below * members / sampled);
}

}  // namespace

unsigned long splitObjects() {
  const char* setting = std::getenv("QV_SCAN_SPLIT_OBJECTS");
  if (setting != nullptr && *setting != '\0') {
    char* end = nullptr;
    unsigned long objects = std::strtoul(setting, &end, 10);
    if (*end == '\0' && setting[0] != '-') return objects;
  }
  return 5000;
}

SharePlan planShares(hid_t start, int processes) {
  SharePlan plan;
  H5G_info_t info;
  if (H5Gget_info(start, &info) < 0) return plan;
  plan.memberCount = info.nlinks;
  if (processes < 2 || plan.memberCount < 2) return plan;
  const hsize_t objects = estimatedObjects(start, plan.memberCount);
  if (objects <= splitObjects()) return plan;
  hsize_t shares = std::min<hsize_t>(static_cast<hsize_t>(processes), plan.memberCount);
  // A process is worth starting for a fifth of the objects that make a
  // split worth it (a thousand by default).
  const hsize_t perShare = std::max<hsize_t>(1, splitObjects() / 5);
  shares = std::min(shares, std::max<hsize_t>(1, objects / perShare));
  plan.shares = static_cast<int>(shares);
  return plan;
}

}  // namespace qv
