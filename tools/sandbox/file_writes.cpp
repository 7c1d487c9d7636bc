// Landlock rules on the child's file writes, and no-new-privileges, which
// an unprivileged process needs before it may restrict itself.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sandbox/sandbox_parts.h"

// Rights of later Landlock versions than the system headers describe.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace qvsandbox {

namespace {

// Closes a descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// The version of Landlock the kernel offers, or 0 (with *why).
int landlockVersion(std::string* why) {
  long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version > 0) return static_cast<int>(version);
  *why = errno == ENOSYS       ? "the system offers no Landlock"
         : errno == EOPNOTSUPP ? "Landlock is switched off in this kernel"
                               : std::strerror(errno);
  return 0;
}

// Grants rights beneath path (a directory, or one file); a path that
// cannot be opened gets no rule, so that nothing can be written there.
bool allowBeneath(int ruleset, const std::string& path, std::uint64_t rights, std::string* why) {
  Descriptor beneath(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (beneath.get() < 0) return true;
  struct landlock_path_beneath_attr rule {};
  rule.allowed_access = rights;
  rule.parent_fd = beneath.get();
  if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0) return true;
  *why = std::string("cannot allow writing in '") + path + "': " + std::strerror(errno);
  return false;
}

}  // namespace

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
  struct landlock_ruleset_attr handled {};
  handled.handled_access_fs =
      LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM | (version >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) | truncate;
  Descriptor ruleset(static_cast<int>(
      syscall(SYS_landlock_create_ruleset, &handled, sizeof handled, 0)));
  if (ruleset.get() < 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (writableDirectory) {
    const std::uint64_t regularFiles = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                       LANDLOCK_ACCESS_FS_REMOVE_FILE | truncate;
    if (!allowBeneath(ruleset.get(), *writableDirectory, regularFiles, why)) return false;
    // Where the outputs' links lead: a directory like the one above, or a
    // device or pipe to be written in place.
    for (const std::string& place : linkedPlaces) {
      struct stat status {};
      const bool directory = stat(place.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      if (!allowBeneath(ruleset.get(), place,
                        directory ? regularFiles : LANDLOCK_ACCESS_FS_WRITE_FILE | truncate, why)) {
        return false;
      }
    }
    // An output linked to a device that swallows or refuses what is written.
    for (const char* device : {"/dev/null", "/dev/full"}) {
      if (!allowBeneath(ruleset.get(), device, LANDLOCK_ACCESS_FS_WRITE_FILE | truncate, why)) {
        return false;
      }
    }
  }
  if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace qvsandbox
