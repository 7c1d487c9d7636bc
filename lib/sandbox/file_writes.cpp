// The Landlock layer that keeps the child from changing any file by name, and no-new-privileges, which
// an unprivileged process needs before it may restrict itself.
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>

#include "sandbox/landlock_support.h"
#include "sandbox/sandbox_parts.h"

namespace qvsandbox {

bool forbidNewPrivileges(std::string* why) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

bool restrictFileWrites(std::string* why) {
  int version = landlockVersion(why);
  if (version == 0) return false;
  // Everything that changes the file system, with no place excepted: the
  // outputs come open from the parent. Reading and running stay free here
  // (the layer on reading and the system-call filter see to them).
  RulesetAttributes handled;
  handled.handledAccessFs =
      LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM | (version >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) |
      (version >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
  Descriptor ruleset(createRuleset(handled, why));
  if (ruleset.get() < 0) return false;
  return restrictSelf(ruleset.get(), why);
}

}  // namespace qvsandbox
