/* Internal: how a scan on several processes splits the start group's
   members. Every process works the plan out from the file alone, so that
   they agree without talking. */
#ifndef QV_READ_SHARE_PLAN_H
#define QV_READ_SHARE_PLAN_H

#include <hdf5.h>

namespace qv {

struct SharePlan {
  hsize_t memberCount = 0;  // members of the start group
  int shares = 1;           // the parts they are split into: 1 for no split

  hsize_t firstOf(int share) const {
    return memberCount * static_cast<hsize_t>(share) / static_cast<hsize_t>(shares);
  }
  hsize_t endOf(int share) const { return firstOf(share + 1); }
};

/* The objects below which a file is scanned by one process:
   QV_SCAN_SPLIT_OBJECTS when it holds a whole number, else 5000. */
unsigned long splitObjects();

/* The plan for the start group of a file scanned by processes: one share
   unless the file holds more than splitObjects() objects (an estimate from
   the members of the start group and of a few of its groups) and the
   start group has two members or more; no more shares than processes or
   members, and none for fewer than a fifth of splitObjects() objects. */
SharePlan planShares(hid_t start, int processes);

}  // namespace qv

#endif
