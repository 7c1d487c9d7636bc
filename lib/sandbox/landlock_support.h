// What the child's Landlock layers share: the kernel's calls, a descriptor
// owner, and the version the kernel offers.
#ifndef QV_TOOLS_SANDBOX_LANDLOCK_SUPPORT_H
#define QV_TOOLS_SANDBOX_LANDLOCK_SUPPORT_H

#include <linux/landlock.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// Rights and scopes of later Landlock versions than the system headers
// describe.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace qvsandbox {

// The ruleset's attributes as the newest kernels take them; an older
// kernel takes the leading fields it knows, the others being zero.
struct RulesetAttributes {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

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
int landlockVersion(std::string* why);

// A new ruleset handling what attributes name, or -1 (with *why).
int createRuleset(const RulesetAttributes& attributes, std::string* why);

// Grants rights beneath path (a directory, or one file); a path that
// cannot be opened gets no rule, so that it stays out of reach. What the
// rights are for ("writing in") words the reason on failure.
bool allowBeneath(int ruleset, const std::string& path, std::uint64_t rights, const char* what,
                  std::string* why);

// Puts the ruleset in force for this process, on top of any before it.
bool restrictSelf(int ruleset, std::string* why);

}  // namespace qvsandbox

#endif
