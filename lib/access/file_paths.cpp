#include "access/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace qv {

std::string absoluteName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return std::string();
  std::string absolute(here);
  if (absolute.back() != '/') absolute += '/';
  return absolute + name;
}

std::string directoryOf(const std::string& name) {
  std::string::size_type slash = name.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : name.substr(0, slash);
}

namespace {

// Whether name, which could not be followed for error, names nothing: the
// longest part of it that is there can be followed, so the rest is
// missing; or the name itself is a link that loops.
bool nothingNamed(const std::string& name, int error) {
  std::string part = name;
  for (bool whole = true;; whole = false) {
    struct stat info;
    if (lstat(part.c_str(), &info) == 0) {
      if (whole) return error == ELOOP;
      std::unique_ptr<char, void (*)(void*)> real(realpath(part.c_str(), nullptr), std::free);
      return real != nullptr;
    }
    if (errno != ENOENT && errno != ENOTDIR) return errno == EACCES || errno == ELOOP;
    std::string up = directoryOf(part);
    if (up.empty()) return true;  // the current directory
    if (up == part) return false;
    part = up;
  }
}

}  // namespace

RealPath realPath(const std::string& name) {
  RealPath result;
  std::unique_ptr<char, void (*)(void*)> real(realpath(name.c_str(), nullptr), std::free);
  if (real) {
    result.kind = RealPath::Found;
    result.path = real.get();
    return result;
  }
  // Nothing of that name is there when what stops it from being followed
  // (nothing there, a path through something that is not a directory or
  // may not be searched, too many links) lies in a part of the path that
  // exists and can be followed. A name that is there but leads nowhere (a
  // descriptor's link in /proc to a file with no name) and any other
  // failure (a real path too long to be told, say) are not known to be
  // harmless.
  int error = errno;
  result.kind = (error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP) &&
                        nothingNamed(name, error)
                    ? RealPath::Absent
                    : RealPath::Unknown;
  result.path = name;
  return result;
}

bool liesWithin(const std::string& path, const std::string& directory) {
  if (directory == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, directory.size(), directory) == 0 &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

bool isRegularFile(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSymbolicLink(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace qv
