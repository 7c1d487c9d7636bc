/*
 * Makes Landlock's system calls by number and turns their errors into text in *why. A layer is
 * built in order: ask the version, create a ruleset, add its path rules, then restrict the
 * process.
 */
#include "sandbox/landlock_support.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>

namespace qvsandbox {

int landlockVersion(std::string* why) {
  // With this flag, a null pointer and size 0, the call returns a version number, not a descriptor
  // to close.
  long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version > 0) return static_cast<int>(version);
  *why = errno == ENOSYS       ? "the system offers no Landlock"
         : errno == EOPNOTSUPP ? "Landlock is switched off in this kernel"
                               : std::strerror(errno);
  return 0;
}

int createRuleset(const RulesetAttributes& attributes, std::string* why) {
  // A nonzero field the kernel doesn't know fails with E2BIG, so callers check the version before
  // setting scoped.
  int ruleset =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) *why = std::strerror(errno);
  return ruleset;
}

bool allowBeneath(int ruleset, const std::string& path, std::uint64_t rights, const char* what,
                  std::string* why) {
  // Opened for reading rather than with O_PATH, which the system-call
  // filter refuses once it is in place; a FIFO must not stall the open.
  Descriptor beneath(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (beneath.get() < 0) return true;
  struct landlock_path_beneath_attr rule {};
  // The kernel refuses rights that the ruleset doesn't handle.
  rule.allowed_access = rights;
  rule.parent_fd = beneath.get();
  if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0) return true;
  *why = std::string("cannot allow ") + what + " '" + path + "': " + std::strerror(errno);
  return false;
}

bool restrictSelf(int ruleset, std::string* why) {
  // Without no-new-privileges or CAP_SYS_ADMIN this fails with EPERM; once done, it can't be
  // undone.
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

}  // namespace qvsandbox
