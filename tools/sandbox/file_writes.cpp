// Landlock rules on the child's file writes, and no-new-privileges, which
// an unprivileged process needs before it may restrict itself.
#include <sys/prctl.h>
#include <sys/stat.h>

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

bool restrictFileWrites(const std::optional<std::string>& writableDirectory,
                        const std::vector<std::string>& linkedPlaces, std::string* why) {
  int version = landlockVersion(why);
  if (version == 0) return false;
  const std::uint64_t truncate = version >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0;
  // Everything that changes the file system; reading and running stay free
  // (the system-call filter forbids new programs).
  RulesetAttributes handled;
  handled.handledAccessFs =
      LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM | (version >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) | truncate;
  Descriptor ruleset(createRuleset(handled, why));
  if (ruleset.get() < 0) return false;
  if (writableDirectory) {
    const std::uint64_t regularFiles = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                       LANDLOCK_ACCESS_FS_REMOVE_FILE | truncate;
    if (!allowBeneath(ruleset.get(), *writableDirectory, regularFiles, "writing in", why)) return false;
    // Where the outputs' links lead: a directory like the one above, or a
    // device or pipe to be written in place.
    for (const std::string& place : linkedPlaces) {
      struct stat status {};
      const bool directory = stat(place.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      if (!allowBeneath(ruleset.get(), place,
                        directory ? regularFiles : LANDLOCK_ACCESS_FS_WRITE_FILE | truncate,
                        "writing in", why)) {
        return false;
      }
    }
    // An output linked to a device that swallows or refuses what is written.
    for (const char* device : {"/dev/null", "/dev/full"}) {
      if (!allowBeneath(ruleset.get(), device, LANDLOCK_ACCESS_FS_WRITE_FILE | truncate, "writing in",
                        why)) {
        return false;
      }
    }
  }
  return restrictSelf(ruleset.get(), why);
}

}  // namespace qvsandbox
