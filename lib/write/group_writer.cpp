// Write primitive for groups, with an optional comment.
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "write/creation_lists.h"
#include "write/write.h"
#include "write/write_failure.h"

extern "C" {

// The caller owns the returned handle; closeGroup releases it.
hid_t createGroupWithComment(hid_t location, const char* name, const char* comment) {
  hid_t group = qv::createUntimedGroup(location, name);
  if (group < 0) {
    qv::verboseMessage("Failed to create group\n");
    return -1;
  }
  // A null comment sets none. Failing to set one is not an error for the caller: the group already
  // exists, so its handle is still returned.
  if (comment != nullptr && qv::setObjectComment(location, name, comment) < 0) {
    qv::verboseMessage("Failed to set comment for group\n");
  }
  return group;
}

herr_t closeGroup(hid_t group) { return qv::statusWithReason(H5Gclose(group)); }

}  // extern "C"
